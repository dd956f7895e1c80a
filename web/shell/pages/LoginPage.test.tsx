import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { Session } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../../core/auth";
import { supabase } from "../../core/supabase";
import { capitalizeName, isValidEmail, signInErrorMessage, signUpErrorMessage } from "../login";
import { LoginPage } from "./LoginPage";

describe("sign-in helpers", () => {
  it.each([
    ["  MARIA   DA  SILVA ", "Maria da Silva"],
    ["de souza", "De Souza"],
    ["joão e maria", "João e Maria"],
    ["ana-maria dos santos", "Ana-maria dos Santos"],
    ["ÉLIO Y ÚRSULA", "Élio y Úrsula"],
    ["   ", ""],
  ])("capitalizeName(%j) is %j", (input, want) => expect(capitalizeName(input)).toBe(want));

  it.each([
    ["ana@igreja.org", true],
    ["  ana@igreja.org  ", true],
    ["ana@sub.igreja.org.br", true],
    [`${"a".repeat(64)}@x.org`, true],
    [`${"a".repeat(65)}@x.org`, false],
    ["ana@igreja", false],
    ["ana @igreja.org", false],
    ["ana@@igreja.org", false],
    [`a@${"b".repeat(255)}.${"c".repeat(63)}`, false], // 321 characters
  ])("isValidEmail(%j) is %s", (input, want) => expect(isValidEmail(input)).toBe(want));

  it.each([
    [signUpErrorMessage, "Password should be at least 6 characters.", "A senha precisa ter pelo menos 6 caracteres."],
    [signUpErrorMessage, "User already registered", "Este e-mail já está cadastrado. Faça login."],
    [signUpErrorMessage, "Unable to validate email address: invalid format", "E-mail em formato inválido."],
    [signUpErrorMessage, "Invalid login credentials", "Algo deu errado. Tente novamente."],
    [signInErrorMessage, "Invalid login credentials", "E-mail ou senha incorretos."],
    [signInErrorMessage, "Email not confirmed", "Confirme seu e-mail antes de entrar."],
    [signInErrorMessage, "User already registered", "Algo deu errado. Tente novamente."],
  ])("%o maps %j", (map, text, want) => expect(map(text)).toBe(want));
});

const session = { access_token: "a", refresh_token: "r", user: { id: "u1" } } as unknown as Session;

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}
const submit = () => act(async () => void fireEvent.submit(document.querySelector("form")!));
const alerts = () => screen.queryAllByRole("alert").map((node) => node.textContent);

describe("LoginPage", () => {
  beforeEach(() => {
    useAuthStore.setState({ user: null, session: null, loading: true });
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("signs up with the capitalised name, stores the session and reports success", async () => {
    const signUp = vi
      .spyOn(supabase.auth, "signUp")
      .mockResolvedValue({ data: { user: session.user, session }, error: null } as never);
    const onSuccess = vi.fn();
    render(<LoginPage onSuccess={onSuccess} />);
    fireEvent.click(screen.getByRole("button", { name: "Criar conta" }));
    expect(screen.getByText("CRIAR CONTA")).toBeTruthy();
    fill("Nome completo", "  maria  DA silva");
    fill("E-mail", "maria@igreja.org");
    fill("Senha", "segredo1");
    await submit();
    expect(signUp).toHaveBeenCalledWith({
      email: "maria@igreja.org",
      password: "segredo1",
      options: { data: { name: "Maria da Silva" } },
    });
    expect((screen.getByLabelText("Nome completo") as HTMLInputElement).value).toBe("Maria da Silva");
    expect(useAuthStore.getState().session).toBe(session);
    expect(onSuccess).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      name: "an error text",
      answer: { data: { user: null, session: null }, error: { message: "User already registered" } },
    },
    {
      name: "a user without identities",
      answer: { data: { user: { id: "x", identities: [] }, session: null }, error: null },
    },
  ])("shows an address that has an account, answered as $name", async ({ answer }) => {
    vi.spyOn(supabase.auth, "signUp").mockResolvedValue(answer as never);
    const onSuccess = vi.fn();
    render(<LoginPage onSuccess={onSuccess} />);
    fireEvent.click(screen.getByRole("button", { name: "Criar conta" }));
    fill("Nome completo", "Ana");
    fill("E-mail", "ana@igreja.org");
    fill("Senha", "segredo1");
    await submit();
    expect(alerts()).toEqual(["Este e-mail já está cadastrado. Faça login."]);
    expect(onSuccess).not.toHaveBeenCalled();
    expect((screen.getByLabelText("E-mail") as HTMLInputElement).value).toBe("ana@igreja.org");
  });

  it("asks for a name made only of spaces and shows the generic message when no session comes", async () => {
    const signUp = vi
      .spyOn(supabase.auth, "signUp")
      .mockResolvedValue({ data: { user: { id: "x" }, session: null }, error: null } as never);
    render(<LoginPage onSuccess={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Criar conta" }));
    fill("Nome completo", "   ");
    fill("E-mail", "ana@igreja.org");
    fill("Senha", "segredo1");
    await submit();
    expect(alerts()).toEqual(["Informe seu nome."]);
    expect(signUp).not.toHaveBeenCalled();
    fill("Nome completo", "ana");
    await submit();
    expect(alerts()).toEqual(["Algo deu errado. Tente novamente."]);
  });

  it("a name of blanks left by the field shows its own message at the button, never the browser's check", async () => {
    const signUp = vi.spyOn(supabase.auth, "signUp");
    render(<LoginPage onSuccess={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Criar conta" }));
    fill("Nome completo", "ana");
    fill("E-mail", "ana@igreja");
    await act(async () => void fireEvent.click(screen.getAllByRole("button", { name: "Criar conta" })[0]));
    expect(alerts()).toEqual(["E-mail em formato inválido."]);
    fill("E-mail", "ana@igreja.org");
    fill("Senha", "segredo1");
    fill("Nome completo", "   ");
    fireEvent.blur(screen.getByLabelText("Nome completo"));
    expect((screen.getByLabelText("Nome completo") as HTMLInputElement).value).toBe("");
    const button = screen
      .getAllByRole("button", { name: "Criar conta" })
      .find((b) => b.getAttribute("type") === "submit")!;
    await act(async () => void fireEvent.click(button));
    expect(alerts()).toEqual(["Informe seu nome."]);
    expect(signUp).not.toHaveBeenCalled();
  });

  it("shows when the name reaches the backend's limit of 200 characters", () => {
    render(<LoginPage onSuccess={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Criar conta" }));
    const field = screen.getByLabelText("Nome completo") as HTMLInputElement;
    expect(field.maxLength).toBe(200);
    fill("Nome completo", "a".repeat(199));
    expect(screen.queryByText("Limite de 200 caracteres.")).toBeNull();
    fill("Nome completo", "a".repeat(200));
    expect(screen.getByRole("status").textContent).toBe("Limite de 200 caracteres.");
  });

  it("refuses a malformed address before any call, and clears errors on typing and mode switch", async () => {
    const signIn = vi.spyOn(supabase.auth, "signInWithPassword");
    render(<LoginPage onSuccess={() => {}} />);
    fireEvent.blur(screen.getByLabelText("E-mail"));
    expect(alerts()).toEqual([]);
    fill("E-mail", "ana@igreja");
    fill("Senha", "x");
    await submit();
    expect(alerts()).toEqual(["E-mail em formato inválido."]);
    expect(screen.getByLabelText("E-mail").getAttribute("aria-invalid")).toBe("true");
    expect(signIn).not.toHaveBeenCalled();
    fill("E-mail", "ana@igreja.");
    expect(alerts()).toEqual([]);
    fireEvent.blur(screen.getByLabelText("E-mail"));
    expect(alerts()).toEqual(["E-mail em formato inválido."]);
    fireEvent.click(screen.getByRole("button", { name: "Criar conta" }));
    expect(alerts()).toEqual([]);
    expect(screen.getByRole("button", { name: "Fazer login" })).toBeTruthy();
  });

  it("a call that throws shows the generic message and frees the button", async () => {
    vi.spyOn(supabase.auth, "signInWithPassword").mockRejectedValue(new TypeError("Failed to fetch"));
    render(<LoginPage onSuccess={() => {}} />);
    fill("E-mail", "ana@igreja.org");
    fill("Senha", "segredo1");
    await submit();
    expect(alerts()).toEqual(["Algo deu errado. Tente novamente."]);
    expect((screen.getByRole("button", { name: "Entrar" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("signs in, shows Aguarde… while busy and maps a refusal", async () => {
    let answer!: (value: unknown) => void;
    vi.spyOn(supabase.auth, "signInWithPassword").mockImplementation(
      () => new Promise((resolve) => (answer = resolve)) as never,
    );
    const onSuccess = vi.fn();
    render(<LoginPage onSuccess={onSuccess} />);
    expect(screen.getByText("BEM-VINDO")).toBeTruthy();
    fill("E-mail", "ana@igreja.org");
    fill("Senha", "errada");
    await submit();
    const button = screen.getByRole("button", { name: "Aguarde…" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await act(async () =>
      answer({ data: { user: null, session: null }, error: { message: "Invalid login credentials" } }),
    );
    expect(alerts()).toEqual(["E-mail ou senha incorretos."]);
    expect(screen.getByRole("button", { name: "Entrar" })).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("[login:signin-error]", expect.anything());

    vi.mocked(supabase.auth.signInWithPassword).mockResolvedValue({
      data: { user: session.user, session },
      error: null,
    } as never);
    await submit();
    expect(onSuccess).toHaveBeenCalledTimes(1);
    expect(useAuthStore.getState().user).toEqual({ id: "u1" });
  });
});
