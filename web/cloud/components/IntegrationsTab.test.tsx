import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const deps = vi.hoisted(() => ({
  canManage: true,
  invoke: vi.fn(),
  initOAuth: vi.fn(),
  disconnect: vi.fn(),
  reportError: vi.fn(),
  toastError: vi.fn(),
  toastSuccess: vi.fn(),
  admins: [] as { id: string; name: string; roleName: string }[],
}));
vi.mock("../../platform", async () => {
  const actual = await vi.importActual<typeof import("../../platform")>("../../platform");
  return { ...actual, invoke: deps.invoke };
});
vi.mock("../../core", async () => {
  const actual = await vi.importActual<typeof import("../../core")>("../../core");
  return { ...actual, usePermission: () => deps.canManage, reportError: deps.reportError };
});
vi.mock("../../shell", async () => {
  const actual = await vi.importActual<typeof import("../../shell")>("../../shell");
  return { ...actual, toastError: deps.toastError, toastSuccess: deps.toastSuccess };
});
vi.mock("../cloudStorageClient", () => ({ initOAuth: deps.initOAuth, disconnect: deps.disconnect, getQuota: vi.fn() }));
const reads = vi.hoisted(() => ({
  countUploadedSongs: vi.fn(),
  sumBackedUpBytes: vi.fn(),
  pendingBackups: vi.fn(),
  loadIntegrationAdmins: vi.fn(),
}));
vi.mock("../integrationsQueries", () => reads);

import { bumpMirrorRevision } from "../../core";
import { useCloudStorageStore, type CloudStatus, type CloudStorageAccount } from "../useCloudStorageStore";
import { IntegrationsTab, QUOTA_REFRESH_MS } from "./IntegrationsTab";

const account: CloudStorageAccount = {
  org_id: "org",
  provider: "google_drive",
  account_email: "igreja@exemplo.com",
  account_user_id: "u",
  app_folder_id: "f",
  connected_by: null,
  connected_at: "2026-01-01T00:00:00Z",
  last_quota_total: 100,
  last_quota_used: 50,
  last_quota_check_at: null,
  updated_at: "2026-01-01T00:00:00Z",
};

function setStore(status: CloudStatus, withQuota = true) {
  const refreshQuota = vi.fn(async () => {});
  const refreshAccount = vi.fn(async () => {});
  useCloudStorageStore.setState({
    status,
    account: status === "disconnected" || status === "unknown" ? null : account,
    quota: withQuota ? { total: 4 * 1024 ** 3, used: 1024 ** 3, available: 3 * 1024 ** 3 } : null,
    refreshAccount,
    refreshQuota,
    clearAccount: vi.fn(async () => {}),
  });
  return { refreshQuota, refreshAccount };
}

/** The skeleton layer of the tab's loading wrapper: hidden once loading has ended. */
function skeletonLayer(): HTMLElement {
  const layer = [...document.querySelectorAll<HTMLElement>("div")].find(
    (div) => div.style.position === "relative",
  )?.firstElementChild;
  if (!(layer instanceof HTMLElement)) throw new Error("no loading wrapper");
  return layer;
}

const flush = () => act(async () => {});

beforeEach(() => {
  deps.canManage = true;
  deps.admins = [];
  for (const fn of [deps.invoke, deps.initOAuth, deps.disconnect, deps.reportError, deps.toastError, deps.toastSuccess])
    fn.mockReset();
  reads.countUploadedSongs.mockReset().mockResolvedValue(3);
  reads.sumBackedUpBytes.mockReset().mockResolvedValue(5_000_000_000);
  reads.pendingBackups.mockReset().mockResolvedValue({ count: 2, bytes: 3 * 1024 * 1024 });
  reads.loadIntegrationAdmins.mockReset().mockImplementation(async () => deps.admins);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("integrations tab", () => {
  it("connected before the first quota answer shows no card, but the rest of the tab", async () => {
    deps.canManage = false;
    deps.admins = [{ id: "o", name: "Ana", roleName: "Dono" }];
    setStore("connected", false);
    render(<IntegrationsTab orgId="org" active />);
    await flush();
    expect(screen.getByText("Backup das músicas no Google Drive")).toBeTruthy();
    expect(screen.queryByText("Conectado")).toBeNull();
    expect(screen.getByText("Admins desta organização")).toBeTruthy();
    expect(screen.getByText("· Dono")).toBeTruthy();
    expect(
      screen.getByText('O Hymnarion acessa apenas a pasta "Hymnarion" no seu Drive — não vê outros arquivos.'),
    ).toBeTruthy();
  });

  it("a member without the permission cannot connect and is told whom to ask", async () => {
    deps.canManage = false;
    setStore("disconnected");
    render(<IntegrationsTab orgId="org" />);
    await flush();
    expect((screen.getByText("Conectar Google Drive").closest("button") as HTMLButtonElement).disabled).toBe(true);
    expect(
      screen.getByText("Você não tem permissão pra gerenciar integrações. Peça pra um admin conectar."),
    ).toBeTruthy();
    expect(screen.queryByText("Admins desta organização")).toBeNull();
  });

  it("connect opens the consent page in the browser; a failure is reported and toasted", async () => {
    setStore("disconnected");
    deps.initOAuth.mockResolvedValueOnce({ authUrl: "http://provider.test/consent" });
    render(<IntegrationsTab orgId="org" />);
    await flush();
    fireEvent.click(screen.getByText("Conectar Google Drive"));
    await flush();
    expect(deps.invoke).toHaveBeenCalledWith("plugin:shell|open", { path: "http://provider.test/consent" });
    deps.initOAuth.mockRejectedValueOnce(new Error("Not authenticated"));
    fireEvent.click(screen.getByText("Conectar Google Drive"));
    await flush();
    expect(deps.reportError).toHaveBeenCalledWith(expect.any(Error), {
      feature: "org-integrations",
      step: "oauth-init-failed",
    });
    expect(deps.toastError).toHaveBeenCalledWith("Não foi possível abrir o Google. Tente novamente.");
  });

  it("the disconnect dialog needs the confirmation word, and forgets what was typed when closed", async () => {
    setStore("connected");
    deps.disconnect.mockResolvedValue(undefined);
    render(<IntegrationsTab orgId="org" />);
    await flush();
    // The backed-up bytes exceed the Drive's "used": all of it is the application's.
    expect(screen.getByText("Outros arquivos").nextSibling?.textContent).toBe("0 B");
    const open = () => fireEvent.click(screen.getAllByText("Desconectar")[0]);
    open();
    const field = () => screen.getByPlaceholderText('digite "desconectar" pra confirmar') as HTMLInputElement;
    const confirm = () => screen.getAllByText("Desconectar").at(-1)!.closest("button") as HTMLButtonElement;
    fireEvent.change(field(), { target: { value: "desconecta" } });
    expect(confirm().disabled).toBe(true);
    fireEvent.change(field(), { target: { value: " DESCONECTAR " } });
    expect(confirm().disabled).toBe(false);
    fireEvent.click(screen.getByText("Cancelar"));
    open();
    expect(field().value).toBe("");
    fireEvent.change(field(), { target: { value: "desconectar" } });
    fireEvent.click(confirm());
    await flush();
    expect(deps.disconnect).toHaveBeenCalledWith("org");
    expect(deps.toastSuccess).toHaveBeenCalledWith("Drive desconectado");
  });

  it("refreshes the quota at once and every ten minutes while connected or full, and stops after", async () => {
    vi.useFakeTimers();
    const { refreshQuota } = setStore("connected");
    render(<IntegrationsTab orgId="org" />);
    expect(refreshQuota).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(QUOTA_REFRESH_MS));
    expect(refreshQuota).toHaveBeenCalledTimes(2);
    act(() => useCloudStorageStore.setState({ status: "token_expired" }));
    await act(() => vi.advanceTimersByTimeAsync(3 * QUOTA_REFRESH_MS));
    expect(refreshQuota).toHaveBeenCalledTimes(2);
  });

  it("a full drive counts the songs still waiting for room", async () => {
    deps.canManage = false;
    setStore("quota_full");
    render(<IntegrationsTab orgId="org" />);
    await flush();
    expect(screen.getByText("2 músicas sem backup. Sobem assim que liberar espaço.")).toBeTruthy();
    expect(screen.getByText("2 músicas aguardando espaço")).toBeTruthy();
    expect(screen.getByText("Sobem automaticamente quando liberar 3 MB")).toBeTruthy();
    expect(screen.getByText("Avise um admin pra liberar espaço ou trocar a conta.")).toBeTruthy();
  });
});

describe("integrations tab reads", () => {
  type Read = ReturnType<typeof vi.fn>;
  it.each([
    { read: "the uploaded count", status: "connected", canManage: true, fn: () => reads.countUploadedSongs },
    { read: "the backed-up bytes", status: "connected", canManage: true, fn: () => reads.sumBackedUpBytes },
    { read: "the admins", status: "connected", canManage: false, fn: () => reads.loadIntegrationAdmins },
    { read: "the songs waiting for room", status: "quota_full", canManage: true, fn: () => reads.pendingBackups },
    {
      read: "the account",
      status: "unknown",
      canManage: true,
      fn: () => useCloudStorageStore.getState().refreshAccount as Read,
    },
  ] satisfies { read: string; status: CloudStatus; canManage: boolean; fn: () => Read }[])(
    "a failed read of $read leaves the skeleton, and a change of the mirror reads again",
    async ({ status, canManage, fn }) => {
      deps.canManage = canManage;
      setStore(status);
      const read = fn();
      read.mockRejectedValueOnce(new Error("database is locked"));
      render(<IntegrationsTab orgId="org" active />);
      await vi.waitFor(() => expect(skeletonLayer().getAttribute("aria-hidden")).toBe("true"));
      expect(read).toHaveBeenCalledTimes(1);
      act(() => bumpMirrorRevision());
      await vi.waitFor(() => expect(read).toHaveBeenCalledTimes(2));
    },
  );

  it("a change of the mirror shows the new figures; the hidden tab reads again when shown", async () => {
    const { refreshAccount } = setStore("connected");
    const view = render(<IntegrationsTab orgId="org" active />);
    await flush();
    expect(screen.getByText("3 músicas")).toBeTruthy();

    reads.countUploadedSongs.mockResolvedValue(4);
    act(() => bumpMirrorRevision());
    expect(await screen.findByText("4 músicas")).toBeTruthy();
    expect(refreshAccount).toHaveBeenCalledTimes(2);

    view.rerender(<IntegrationsTab orgId="org" active={false} />);
    reads.countUploadedSongs.mockResolvedValue(5);
    view.rerender(<IntegrationsTab orgId="org" active />);
    expect(await screen.findByText("5 músicas")).toBeTruthy();
  });
});
