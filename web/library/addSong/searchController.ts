// Searching the video site as the user types: 500 ms after the last change, two attempts, and
// a generation counter so that an older search never overwrites a newer one.
import type { YoutubeSearchResult } from "../../media";

export const SEARCH_DELAY_MS = 500;
const MIN_CHARS = 2;
const ATTEMPTS = 2;

export interface SearchState {
  results: YoutubeSearchResult[];
  searching: boolean;
  status: "none" | "empty" | "failed";
}

export const IDLE_SEARCH: SearchState = { results: [], searching: false, status: "none" };

export interface SearchControllerDeps {
  searchYoutube: (text: string) => Promise<YoutubeSearchResult[]>;
  onChange: (state: SearchState) => void;
  report: (error: unknown, attempt: number) => void;
}

export class SearchController {
  private generation = 0;
  private lastSearched: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private state: SearchState = IDLE_SEARCH;

  constructor(private readonly deps: SearchControllerDeps) {}

  private set(patch: Partial<SearchState>): void {
    this.state = { ...this.state, ...patch };
    this.deps.onChange(this.state);
  }

  private cancelDelay(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** The search text (or the tab) changed while the search tab is shown. */
  textChanged(text: string): void {
    this.cancelDelay();
    if (text.trim().length < MIN_CHARS) {
      this.set({ results: [], status: "none" });
      return;
    }
    if (text === this.lastSearched) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run(text);
    }, SEARCH_DELAY_MS);
  }

  /** Enter or "Tentar novamente": at once, even for the text searched last. */
  searchNow(text: string): void {
    this.cancelDelay();
    void this.run(text);
  }

  /** The dialog's reset, a tab switch or the dialog going away: earlier answers are dropped. */
  reset(): void {
    this.cancelDelay();
    this.generation += 1;
    this.lastSearched = null;
    this.set({ ...IDLE_SEARCH });
  }

  dispose(): void {
    this.cancelDelay();
    this.generation += 1;
  }

  private async run(text: string): Promise<void> {
    if (text.trim().length < MIN_CHARS) {
      this.set({ results: [] });
      return;
    }
    this.lastSearched = text;
    const generation = ++this.generation;
    this.set({ searching: true, status: "none", results: [] });
    for (let attempt = 1; attempt <= ATTEMPTS; attempt += 1) {
      if (generation !== this.generation) return;
      try {
        const results = await this.deps.searchYoutube(text);
        if (generation !== this.generation) return;
        this.set({ results, status: results.length === 0 ? "empty" : "none", searching: false });
        return;
      } catch (error) {
        this.deps.report(error, attempt);
        if (generation !== this.generation) return;
      }
    }
    this.set({ status: "failed", searching: false });
  }
}
