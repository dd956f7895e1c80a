// The sign-in route: the splash may go at once, and a signed-in user goes on to the organisations.
import { useEffect } from "react";
import { useNavigate } from "react-router-dom";
import { LoginPage } from "../shell";
import { sendReady } from "./readyEvents";

export function LoginRoute() {
  const navigate = useNavigate();
  useEffect(() => {
    sendReady();
  }, []);
  return <LoginPage onSuccess={() => navigate("/org", { replace: true })} />;
}
