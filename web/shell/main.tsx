// Front-end entry: mounted into #root of the start page.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";

function App() {
  return <main id="app-root" />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
window.setTimeout(() => window.dispatchEvent(new Event("hymnarion-ready")), 0);
