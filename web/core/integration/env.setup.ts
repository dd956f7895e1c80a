// Points the build-time settings at the throw-away stand-in before any module reads them.
import { inject } from "vitest";

process.env.VITE_SUPABASE_URL = inject("backendUrl");
