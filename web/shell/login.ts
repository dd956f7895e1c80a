// Input checks and message table of the sign-in page.
export const EMAIL_PATTERN = /^[^\s@]{1,64}@[^\s@]{1,255}\.[^\s@]{1,255}$/;
export const NAME_PARTICLES = ["da", "de", "di", "do", "du", "das", "des", "dos", "e", "y"];

export const INVALID_EMAIL_MESSAGE = "E-mail em formato inválido.";
export const GENERIC_MESSAGE = "Algo deu errado. Tente novamente.";
export const ALREADY_REGISTERED_MESSAGE = "Este e-mail já está cadastrado. Faça login.";

export function isValidEmail(text: string): boolean {
  const trimmed = text.trim();
  return trimmed.length <= 320 && EMAIL_PATTERN.test(trimmed);
}

export function capitalizeName(text: string): string {
  return text
    .trim()
    .toLocaleLowerCase("pt-BR")
    .split(/\s+/)
    .filter(Boolean)
    .map((word, index) =>
      index > 0 && NAME_PARTICLES.includes(word) ? word : word.charAt(0).toLocaleUpperCase("pt-BR") + word.slice(1),
    )
    .join(" ");
}

export function signUpErrorMessage(message: string): string {
  const text = message.toLowerCase();
  if (text.includes("password") && (text.includes("6 characters") || text.includes("at least")))
    return "A senha precisa ter pelo menos 6 caracteres.";
  if (text.includes("already registered") || text.includes("user already")) return ALREADY_REGISTERED_MESSAGE;
  if (text.includes("invalid email") || text.includes("validate email")) return INVALID_EMAIL_MESSAGE;
  return GENERIC_MESSAGE;
}

export function signInErrorMessage(message: string): string {
  const text = message.toLowerCase();
  if (text.includes("invalid login") || text.includes("invalid credentials")) return "E-mail ou senha incorretos.";
  if (text.includes("email not confirmed")) return "Confirme seu e-mail antes de entrar.";
  return GENERIC_MESSAGE;
}
