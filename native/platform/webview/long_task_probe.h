// A script that answers the longest stretch for which the page's main thread did not get to run
// its timers, from the page's load to a moment after the app's "hymnarion-ready" mark: a timer
// set every 10 ms that fires late was held up by a task that long (WebKit has no long-task
// entries in its performance timeline). Run in a world of its own, it leaves the page alone;
// it gives up after a minute, so a page that never gets ready still answers. Times are in ms
// of the page's clock: each long task as [when it began, how long].
#pragma once

inline constexpr const char* kLongTaskProbe =
    "return await new Promise((resolve) => {"
    "  const tick = 10, settle = 1000, limit = 60000, start = performance.now();"
    "  let last = start, readyAt = null;"
    "  const long = [];"
    "  const loop = () => {"
    "    const now = performance.now(), late = now - last - tick;"
    "    if (late > 50) long.push([Math.round(last), Math.round(late)]);"
    "    last = now;"
    "    if (readyAt === null && performance.getEntriesByName('hymnarion-ready').length) readyAt = now;"
    "    if ((readyAt !== null && now - readyAt > settle) || now - start > limit)"
    "      return resolve(JSON.stringify({ longest: Math.max(0, ...long.map((t) => t[1])), over50: long.length,"
    "        ready: readyAt !== null && Math.round(readyAt), tasks: long.sort((a, b) => b[1] - a[1]).slice(0, 5),"
    "        script: performance.getEntriesByType('resource').filter((r) => r.initiatorType === 'script')"
    "          .map((r) => [Math.round(r.responseEnd), r.name.split('/').pop()]),"
    "        dom: ((n) => n && [n.domInteractive, n.domContentLoadedEventStart, "
    "n.domContentLoadedEventEnd].map(Math.round))"
    "          (performance.getEntriesByType('navigation')[0]) }));"
    "    setTimeout(loop, tick);"
    "  };"
    "  setTimeout(loop, tick);"
    "});";
