// Front-end entry: evaluated by the start page's module script.
import "../shell/styles/index.css";
import { mountApp } from "./mount";
import { routes } from "./routes";

mountApp(document.getElementById("root")!, routes);
