// A script that answers the page's first paint (wall clock, ms) from its paint timing. Run in
// a world of its own, it leaves the page untouched; the start-up benchmark reads what it finds
// from the program and from its reference program alike.
#pragma once

inline constexpr const char* kFirstPaintProbe =
    "return await new Promise((resolve) => {"
    "  new PerformanceObserver((list, observer) => {"
    "    const e = list.getEntries().find((x) => x.name === 'first-contentful-paint') || list.getEntries()[0];"
    "    if (e) { observer.disconnect(); resolve(performance.timeOrigin + e.startTime); }"
    "  }).observe({ type: 'paint', buffered: true });"
    "});";
