import autoprefixer from "autoprefixer";
import tailwindcss from "tailwindcss";
import leanTailwindReset from "./postcss-lean-reset.js";

export default {
  plugins: [tailwindcss(), leanTailwindReset(), autoprefixer()],
};
