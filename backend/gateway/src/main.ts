// Starts the gateway of the local backend stand-in.
import { loadConfig } from "./config.js";
import { startGateway } from "./server.js";

const config = loadConfig();
startGateway(config).then(
  (gateway) => {
    console.log(`[gateway] listening on http://${config.host}:${config.port}`);
    const stop = () => gateway.close().finally(() => process.exit(0));
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
  },
  (err) => {
    console.error("[gateway] could not start:", err.message);
    process.exit(1);
  },
);
