// A benchmark's smoke mode (HYM_BENCH_SMOKE=1): one short run at a small size, so that the test
// command runs every benchmark and none can break unseen. Its figures mean nothing.
export const smoke = process.env.HYM_BENCH_SMOKE === "1";

/** The full size, or the small one in smoke mode. */
export const sized = (full, small) => (smoke ? small : full);
