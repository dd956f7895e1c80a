// Utility classes are generated only from the class names that the front end's sources use.
/** @type {import('tailwindcss').Config} */
export default {
  content: [
    "./index.html",
    "./{app,shell,core,media,player,library,services,cloud,org,platform}/**/*.{ts,tsx,js,jsx,html}",
  ],
  theme: {
    extend: {
      fontFamily: {
        sans: ["Inter", "system-ui", "sans-serif"],
      },
      colors: {
        "bg-app": "#030712",
        "bg-sidebar": "#0d0d16",
        brand: "#3b82f6",
        "brand-active": "#2563eb",
        heading: "#f3f4f6",
        body: "#9ca3af",
        muted: "#6b7280",
        divider: "#ffffff0a",
        hairline: "#ffffff0f",
      },
      // "body" is a colour and a type style at once: text-body sets both.
      fontSize: {
        body: ["18px", { lineHeight: "1.55", letterSpacing: "0", fontWeight: "400" }],
        caps: ["13px", { lineHeight: "1.4", letterSpacing: "0.12em", fontWeight: "500" }],
        h2: ["32px", { lineHeight: "1.2", letterSpacing: "-0.01em", fontWeight: "500" }],
      },
    },
  },
  plugins: [],
};
