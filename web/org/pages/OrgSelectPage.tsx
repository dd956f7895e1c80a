// The screen of "/org": pick an organisation, join one with an invite code, or create one.
import { TEXT_FIELD_MAX_LENGTH, useAuthStore } from "../../core";
import { useEffect, useState, type FormEvent } from "react";
import { useNavigate } from "react-router-dom";
import { Button, GlassCard, GlowBackdrop, LengthLimitNote, Logo } from "../../shell";
import { chooseOrganization, createOrganization, joinWithCode, loadVisibleOrgs, type OrgChoice } from "../actions";

const SESSION_EXPIRED = "Sessão expirada. Faça login novamente.";
export const INVITE_CODE_MAX_LENGTH = 12;
export const ORG_NAME_MAX_LENGTH = TEXT_FIELD_MAX_LENGTH;

type Panel = "list" | "join" | "create";

const fieldClass =
  "w-full rounded-lg border border-white/10 bg-white/[0.04] px-3 py-2.5 text-[14px] text-gray-100 outline-none placeholder:text-gray-500 focus:border-blue-500/60";

export function OrgSelectPage() {
  const userId = useAuthStore((state) => state.user?.id ?? null);
  const navigate = useNavigate();
  const [orgs, setOrgs] = useState<OrgChoice[]>([]);
  const [panel, setPanel] = useState<Panel>("list");
  const [code, setCode] = useState("");
  const [name, setName] = useState("");
  // One line for every panel: it stays when the panel changes and clears only when an attempt starts.
  const [message, setMessage] = useState<string | null>(null);
  const [pending, setPending] = useState(false);

  useEffect(() => {
    if (!userId) {
      navigate("/login", { replace: true });
      return;
    }
    let current = true;
    void loadVisibleOrgs().then((rows) => {
      if (current && rows) setOrgs(rows);
    });
    return () => {
      current = false;
    };
  }, [userId, navigate]);

  const choose = async (orgId: string) => {
    if (await chooseOrganization(orgId)) navigate("/library");
  };

  const join = async (event?: FormEvent) => {
    event?.preventDefault();
    if (pending || code === "") return;
    if (!userId) {
      setMessage(SESSION_EXPIRED);
      return;
    }
    setPending(true);
    setMessage(null);
    const outcome = await joinWithCode(code);
    setPending(false);
    if (!outcome.ok) {
      setMessage(outcome.message);
      return;
    }
    navigate("/library");
  };

  const create = async (event?: FormEvent) => {
    event?.preventDefault();
    if (pending) return;
    if (!userId) {
      setMessage(SESSION_EXPIRED);
      return;
    }
    if (!name.trim()) return;
    setPending(true);
    setMessage(null);
    const outcome = await createOrganization(name, userId);
    setPending(false);
    if (!outcome.ok) {
      setMessage(outcome.message);
      return;
    }
    navigate("/library");
  };

  const messageLine = message ? (
    <p role="alert" className="text-center text-[13px] text-red-400">
      {message}
    </p>
  ) : null;

  return (
    <div className="relative flex min-h-screen items-center justify-center overflow-hidden bg-bg-app px-4 py-10">
      <GlowBackdrop />
      <GlassCard className="relative w-full max-w-[420px] p-8">
        <div className="mb-6 flex flex-col items-center text-center">
          <Logo variant="mark" size={56} />
          <p className="mt-5 text-[11px] font-semibold tracking-[0.18em] text-blue-400">ORGANIZAÇÃO</p>
          <h1 className="mt-1.5 text-[22px] font-semibold tracking-tight text-gray-100">Selecionar organização</h1>
          <p className="mt-2 text-[13.5px] text-gray-400">
            Escolha uma org existente, entre com código ou crie uma nova.
          </p>
        </div>

        {panel === "list" && (
          <div className="flex flex-col gap-3">
            {orgs.length > 0 && (
              <div className="flex max-h-[280px] flex-col gap-2 overflow-y-auto styled-scroll">
                {orgs.map((org) => (
                  <button
                    key={org.id}
                    type="button"
                    onClick={() => void choose(org.id)}
                    className="w-full truncate rounded-lg border border-white/10 bg-white/[0.04] px-4 py-3 text-left text-[14px] font-medium text-gray-100 transition-colors hover:border-blue-500/40 hover:bg-blue-500/10"
                  >
                    {org.name}
                  </button>
                ))}
              </div>
            )}
            <div className="mt-1 flex flex-col gap-2">
              <Button variant="secondary" size="lg" fullWidth onClick={() => setPanel("join")}>
                Entrar com código
              </Button>
              <Button variant="primary" size="lg" fullWidth onClick={() => setPanel("create")}>
                Criar organização
              </Button>
            </div>
          </div>
        )}

        {panel === "join" && (
          <form className="flex flex-col gap-3" onSubmit={(event) => void join(event)}>
            <input
              autoFocus
              value={code}
              maxLength={INVITE_CODE_MAX_LENGTH}
              placeholder="Código de convite"
              aria-label="Código de convite"
              onChange={(event) => setCode(event.target.value.toUpperCase().slice(0, INVITE_CODE_MAX_LENGTH))}
              className={`${fieldClass} text-center font-mono tracking-[0.3em]`}
            />
            {messageLine}
            <Button type="submit" size="lg" fullWidth loading={pending} disabled={pending || code === ""}>
              Entrar
            </Button>
            <Button variant="ghost" fullWidth onClick={() => setPanel("list")}>
              Voltar
            </Button>
          </form>
        )}

        {panel === "create" && (
          <form className="flex flex-col gap-3" onSubmit={(event) => void create(event)}>
            <input
              autoFocus
              value={name}
              maxLength={ORG_NAME_MAX_LENGTH}
              placeholder="Nome da organização"
              aria-label="Nome da organização"
              onChange={(event) => setName(event.target.value)}
              className={fieldClass}
            />
            <LengthLimitNote value={name} max={ORG_NAME_MAX_LENGTH} />
            {messageLine}
            <Button type="submit" size="lg" fullWidth loading={pending} disabled={pending || !name.trim()}>
              Criar
            </Button>
            <Button variant="ghost" fullWidth onClick={() => setPanel("list")}>
              Voltar
            </Button>
          </form>
        )}
      </GlassCard>
    </div>
  );
}
