// Which badge layers of the download overlay are in the document, and which of them is shown.
// Only the shown layer is drawn; on a change of state the layer that leaves stays, hidden, for
// its fade-out, and the one that enters is drawn hidden for one frame first, so the stylesheet's
// transition cross-fades the two as if all four layers were always there.
import { useEffect, useState } from "react";

/** How long a hidden layer's fade-out runs in the stylesheet. */
export const LAYER_FADE_MS = 200;

interface Layers<K> {
  current: K | null;
  entered: boolean;
  leaving: K[];
}

export interface BadgeLayer<K> {
  key: K;
  visible: boolean;
}

export function useBadgeLayers<K extends string>(current: K | null, order: readonly K[]): BadgeLayer<K>[] {
  const [layers, setLayers] = useState<Layers<K>>({ current, entered: true, leaving: [] });
  let shown = layers;
  if (layers.current !== current) {
    const leaving = layers.leaving.filter((key) => key !== current);
    if (layers.current !== null && layers.current !== current) leaving.push(layers.current);
    shown = { current, entered: false, leaving };
    setLayers(shown);
  }

  const { current: shownCurrent, entered: shownEntered } = shown;
  useEffect(() => {
    if (shownEntered) return;
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() =>
        setLayers((now) => (now.current === shownCurrent ? { ...now, entered: true } : now)),
      );
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [shownCurrent, shownEntered]);

  useEffect(() => {
    if (shown.leaving.length === 0) return;
    const timer = setTimeout(() => setLayers((now) => ({ ...now, leaving: [] })), LAYER_FADE_MS);
    return () => clearTimeout(timer);
  }, [shown.leaving]);

  return order
    .filter((key) => key === shown.current || shown.leaving.includes(key))
    .map((key) => ({ key, visible: key === shown.current && shown.entered }));
}
