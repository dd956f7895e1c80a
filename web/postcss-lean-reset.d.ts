import type { PluginCreator } from "postcss";

declare const leanTailwindReset: PluginCreator<void>;
export default leanTailwindReset;
