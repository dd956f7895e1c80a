// Routes requests to the services of the stand-in.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { AuthService } from "./auth/service.js";
import { requestClaims } from "./auth/claims.js";
import { CatalogCache } from "./catalog.js";
import type { Config } from "./config.js";
import { createPool, type Db } from "./db.js";
import { CloudStorageProxy } from "./functions/cloud-storage-proxy.js";
import { guardRequest, guardUpgrade, requestUrl } from "./guard.js";
import { CORS_HEADERS, sendJson } from "./http.js";
import { FakeProvider } from "./provider/fake-provider.js";
import { ChangeFeed } from "./realtime/feed.js";
import { RealtimeServer } from "./realtime/server.js";
import { RestService } from "./rest/handler.js";
import { servePublicObject } from "./storage/public.js";
import { handleVideoSite } from "./videosite/site.js";

export interface Gateway {
  server: Server;
  db: Db;
  close(): Promise<void>;
}

export async function startGateway(config: Config): Promise<Gateway> {
  const db = createPool(config);
  const catalog = new CatalogCache(db);
  await catalog.reload();
  const rest = new RestService(db, catalog, {
    maxRows: config.maxRows,
    maxAnswerBytes: config.maxAnswerBytes,
    maxEmbeddedRows: config.maxEmbeddedRows,
  });
  const auth = new AuthService(db, config);
  const provider = new FakeProvider(db, config);
  const proxy = new CloudStorageProxy(db, config, provider);
  const realtime = new RealtimeServer(db, catalog, config);
  const feed = new ChangeFeed(config, (change) => realtime.deliver(change));
  await feed.start();

  const route = async (req: IncomingMessage, res: ServerResponse, signal: AbortSignal) => {
    for (const [k, v] of Object.entries(CORS_HEADERS)) res.setHeader(k, v);
    if (req.method === "OPTIONS") {
      // Whatever headers the page's client library adds are allowed; the API key still decides.
      const asked = req.headers["access-control-request-headers"];
      if (typeof asked === "string") res.setHeader("Access-Control-Allow-Headers", asked);
      return void res.writeHead(204).end();
    }
    const url = requestUrl(req, config.publicUrl);
    const path = url.pathname;
    if (path.startsWith("/rest/v1")) {
      return rest.handle(req, res, url, path.slice("/rest/v1".length), requestClaims(req, url, config), signal);
    }
    if (path.startsWith("/auth/v1/")) return auth.handle(req, res, url, path.slice("/auth/v1".length));
    if (path.startsWith("/functions/v1/cloud-storage-proxy/")) {
      return proxy.handle(req, res, url, path.slice("/functions/v1/cloud-storage-proxy/".length));
    }
    if (path.startsWith("/storage/v1/object/public/")) {
      return servePublicObject(req, res, config.storageDir, path.slice("/storage/v1/object/public/".length));
    }
    if (path.startsWith("/videosite/")) return handleVideoSite(req, res, url, path.slice("/videosite".length));
    if (path.startsWith("/provider/")) return provider.handle(req, res, url, path.slice("/provider".length));
    sendJson(res, 404, { message: "no route matched" });
  };
  const server = createServer((req, res) => void guardRequest(req, res, route));
  server.on("upgrade", (req, socket, head) =>
    guardUpgrade(socket, () => {
      const url = requestUrl(req, config.publicUrl);
      if (url.pathname === "/realtime/v1/websocket") realtime.upgrade(req, socket, head, url);
      else socket.end("HTTP/1.1 404 Not Found\r\n\r\n");
    }),
  );
  // A client that sends what the HTTP parser cannot read gets a 400, never a stopped gateway.
  server.on("clientError", (_err, socket) => {
    if (socket.writable) socket.end("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
    else socket.destroy();
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(config.port, config.host, () => resolve());
  });
  return {
    server,
    db,
    async close() {
      realtime.close();
      await new Promise((r) => server.close(r));
      await feed.stop();
      await db.end();
    },
  };
}
