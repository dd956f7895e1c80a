// Sign-in and sign-up with e-mail and password.
import type { Session } from "@supabase/supabase-js";
import { useState, type FormEvent } from "react";
import { useAuthStore, reportError, supabase, TEXT_FIELD_MAX_LENGTH } from "../../core";
import { LengthLimitNote } from "../components/LengthLimitNote";
import { Button } from "../components/Button";
import { GlassCard, GlowBackdrop } from "../components/Glass";
import { Logo } from "../components/Logo";
import {
  ALREADY_REGISTERED_MESSAGE,
  capitalizeName,
  GENERIC_MESSAGE,
  INVALID_EMAIL_MESSAGE,
  isValidEmail,
  signInErrorMessage,
  signUpErrorMessage,
} from "../login";

type Mode = "signin" | "signup";

/** A call that throws (no answer at all) is handled like an error answer, never left unshown. */
function thrownAsAnswer(thrown: unknown) {
  const error = thrown instanceof Error ? thrown : new Error(String(thrown));
  return { data: { user: null, session: null }, error };
}

const labelStyle = { fontSize: 13, fontWeight: 500, color: "#d1d5db" } as const;

function inputStyle(invalid: boolean) {
  return {
    width: "100%",
    padding: "10px 12px",
    borderRadius: 9,
    fontSize: 14,
    color: "#f3f4f6",
    background: "rgba(255,255,255,0.04)",
    border: `1px solid ${invalid ? "#ef4444" : "rgba(255,255,255,0.1)"}`,
    outline: "none",
  };
}

export function LoginPage({ onSuccess }: { onSuccess: () => void }) {
  const setSession = useAuthStore((state) => state.setSession);
  const [mode, setMode] = useState<Mode>("signin");
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [emailError, setEmailError] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const signup = mode === "signup";

  const onEmailBlur = () => {
    if (!email) setEmailError(null);
    else setEmailError(isValidEmail(email) ? null : INVALID_EMAIL_MESSAGE);
  };

  const refuse = (error: Error, step: string, message: string) => {
    reportError(error, { feature: "login", step });
    setFormError(message);
  };
  /** An answer without a session, though no error came, is shown as the generic failure. */
  const enter = (session: Session | null) => {
    if (!session) {
      setFormError(GENERIC_MESSAGE);
      return;
    }
    setSession(session);
    onSuccess();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setFormError(null);
    if (!isValidEmail(email)) {
      setEmailError(INVALID_EMAIL_MESSAGE);
      return;
    }
    if (signup) {
      const fullName = capitalizeName(name);
      if (!fullName) {
        setFormError("Informe seu nome.");
        return;
      }
      setName(fullName);
      setBusy(true);
      const { data, error } = await supabase.auth
        .signUp({ email, password, options: { data: { name: fullName } } })
        .catch(thrownAsAnswer)
        .finally(() => setBusy(false));
      if (error) {
        refuse(error, "signup-error", signUpErrorMessage(error.message));
        return;
      }
      // The backend's sign of an address that already has an account: a user without identities.
      if (data.user && Array.isArray(data.user.identities) && data.user.identities.length === 0) {
        setFormError(ALREADY_REGISTERED_MESSAGE);
        return;
      }
      enter(data.session);
      return;
    }
    setBusy(true);
    const { data, error } = await supabase.auth
      .signInWithPassword({ email, password })
      .catch(thrownAsAnswer)
      .finally(() => setBusy(false));
    if (error) {
      refuse(error, "signin-error", signInErrorMessage(error.message));
      return;
    }
    enter(data.session);
  };

  const switchMode = () => {
    setMode(signup ? "signin" : "signup");
    setFormError(null);
    setEmailError(null);
  };

  return (
    <div className="relative flex min-h-screen items-center justify-center overflow-hidden bg-bg-app px-4">
      <GlowBackdrop intensity="normal" />
      <div className="relative flex w-full flex-col items-center" style={{ maxWidth: 400, gap: 20 }}>
        <div className="flex flex-col items-center" style={{ gap: 10 }}>
          <Logo variant="mark" size={64} />
          <h1 style={{ fontSize: 28, fontWeight: 600, color: "#f3f4f6", letterSpacing: "-0.015em" }}>Hymnarion</h1>
          <p style={{ fontSize: 14, color: "#9ca3af" }}>Repertório musical da sua igreja</p>
        </div>
        <GlassCard className="w-full" style={{ padding: 24 }}>
          <div className="text-caps uppercase" style={{ color: "#3b82f6" }}>
            {signup ? "CRIAR CONTA" : "BEM-VINDO"}
          </div>
          <div style={{ fontSize: 15, color: "#e5e7eb", marginTop: 4, marginBottom: 18 }}>
            {signup ? "Crie sua conta para começar" : "Entre para continuar"}
          </div>
          {/* The form shows its own messages, never the browser's validation bubbles. */}
          <form className="flex flex-col" style={{ gap: 14 }} onSubmit={submit} noValidate>
            {signup && (
              <label className="flex flex-col" style={{ gap: 6 }}>
                <span style={labelStyle}>Nome completo</span>
                <input
                  name="name"
                  autoComplete="name"
                  required
                  maxLength={TEXT_FIELD_MAX_LENGTH}
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                  onBlur={() => setName(capitalizeName(name))}
                  style={inputStyle(false)}
                />
                <LengthLimitNote value={name} max={TEXT_FIELD_MAX_LENGTH} />
              </label>
            )}
            <label className="flex flex-col" style={{ gap: 6 }}>
              <span style={labelStyle}>E-mail</span>
              <input
                name="email"
                type="email"
                autoComplete="email"
                required
                value={email}
                onChange={(e) => {
                  setEmail(e.target.value);
                  setEmailError(null);
                }}
                onBlur={onEmailBlur}
                aria-invalid={emailError ? true : undefined}
                aria-describedby={emailError ? "login-email-error" : undefined}
                style={inputStyle(Boolean(emailError))}
              />
            </label>
            {emailError && (
              <div id="login-email-error" role="alert" style={{ fontSize: 12.5, color: "#f87171", marginTop: -8 }}>
                {emailError}
              </div>
            )}
            <label className="flex flex-col" style={{ gap: 6 }}>
              <span style={labelStyle}>Senha</span>
              <input
                name="password"
                type="password"
                autoComplete={signup ? "new-password" : "current-password"}
                required
                value={password}
                onChange={(e) => setPassword(e.target.value)}
                style={inputStyle(false)}
              />
            </label>
            {formError && (
              <div role="alert" style={{ fontSize: 13, color: "#f87171" }}>
                {formError}
              </div>
            )}
            <Button type="submit" size="lg" fullWidth loading={busy}>
              {busy ? "Aguarde…" : signup ? "Criar conta" : "Entrar"}
            </Button>
          </form>
        </GlassCard>
        <div className="flex items-center" style={{ fontSize: 14, color: "#9ca3af" }}>
          {signup ? "Já tem uma conta? " : "Não tem conta? "}
          <Button
            variant="ghost"
            size="sm"
            onClick={switchMode}
            style={{ color: "#3b82f6", fontSize: 14, fontWeight: 500 }}
          >
            {signup ? "Fazer login" : "Criar conta"}
          </Button>
        </div>
      </div>
    </div>
  );
}
