// What replaces the window when a screen of the signed-in tree fails to render.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportError } from "../core";
import { Button } from "../shell";

export function ErrorScreen({ onReload }: { onReload: () => void }) {
  return (
    <div
      className="fixed inset-0 flex items-center justify-center px-6"
      style={{ background: "#0a0a0a", color: "#fafafa" }}
    >
      <div className="flex flex-col items-center text-center" style={{ maxWidth: 420, gap: 14 }}>
        <h1 style={{ fontSize: 22, fontWeight: 600 }}>Algo deu errado</h1>
        <p style={{ fontSize: 14, color: "#a1a1aa", lineHeight: 1.5 }}>
          O app encontrou um erro inesperado. Já reportamos pra equipe. Você pode tentar recarregar ou fechar e abrir o
          app de novo.
        </p>
        <Button onClick={onReload} style={{ background: "#a78bfa", color: "#09090b", "--hy-hover-bg": "#8b5cf6" }}>
          Recarregar app
        </Button>
      </div>
    </div>
  );
}

interface BoundaryState {
  error: unknown;
}

/** Catches render errors below it, reports them as handled and shows the error screen. */
export class AppErrorBoundary extends Component<{ children?: ReactNode }, BoundaryState> {
  state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error: error ?? new Error("render failed") };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    reportError(error, { feature: "render", extras: { componentStack: info.componentStack ?? "" } });
  }

  reload = () => {
    this.setState({ error: null });
    window.location.reload();
  };

  render() {
    if (this.state.error) return <ErrorScreen onReload={this.reload} />;
    return this.props.children;
  }
}
