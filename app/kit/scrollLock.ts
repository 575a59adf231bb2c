// The page behind an open dialog stays still. The wheel, touch and key presses that would scroll it are
// refused, those a scrolling part of the dialog can take are left to it, and a scroll that comes some
// other way (the page's scroll bar, find in page) is put back. This replaces `overflow: hidden` on the
// body: that changes the viewport's style, and Chromium then pre-paints and paints the whole document
// again in the frame a dialog opens and in the frame it closes (measured: a dialog's Cancel painted
// 2.2 ms against 0.4 ms without it, on the one-year family). The wheel and touch listeners that may
// refuse sit on the dialog's own layer, not on the document: Chromium records where such listeners
// are with the painting, and one on the document is the whole page painted again when it comes and goes.

/** The direction a scroll would go, in pixels' signs: right/down positive. */
export interface ScrollDirection {
  dx: number;
  dy: number;
}

function scrollsOnAxis(overflow: string): boolean {
  return overflow === "auto" || overflow === "scroll" || overflow === "overlay";
}

/**
 * Whether `from` or an element above it, up to and including `boundary`, is a scrolling part that can
 * still move in `direction` (the page behind is never asked).
 */
export function canScrollWithin(from: Element | null, boundary: Element, { dx, dy }: ScrollDirection): boolean {
  if (!from || !boundary.contains(from)) return false;
  for (let element: Element | null = from; element; element = element.parentElement) {
    const style = getComputedStyle(element);
    if (dy !== 0 && scrollsOnAxis(style.overflowY)) {
      const room = element.scrollHeight - element.clientHeight;
      if (dy > 0 ? element.scrollTop < room - 1 : element.scrollTop > 0) return true;
    }
    if (dx !== 0 && scrollsOnAxis(style.overflowX)) {
      const room = element.scrollWidth - element.clientWidth;
      if (dx > 0 ? element.scrollLeft < room - 1 : element.scrollLeft > 0) return true;
    }
    if (element === boundary) break;
  }
  return false;
}

// Controls whose keys are their own: a text field's arrows move the caret, a list box's change its
// choice, a range's move its value; Space presses a button.
const keyTakers = "input, textarea, select, [contenteditable]:not([contenteditable='false'])";
const spaceTakers = "button, summary, [role='button'], [role='checkbox'], [role='switch'], [role='tab']";

/** The direction the key would scroll the page in, or null when it does not scroll (or its control takes it). */
export function keyScrollDirection(event: Pick<KeyboardEvent, "key" | "shiftKey" | "altKey" | "ctrlKey" | "metaKey">, target: Element | null): ScrollDirection | null {
  if (event.altKey || event.ctrlKey || event.metaKey) return null;
  const ownKeys = target?.closest(keyTakers) ?? null;
  switch (event.key) {
    case "PageDown":
    case "End":
    case "ArrowDown":
      return ownKeys ? null : { dx: 0, dy: 1 };
    case "PageUp":
    case "Home":
    case "ArrowUp":
      return ownKeys ? null : { dx: 0, dy: -1 };
    case "ArrowRight":
      return ownKeys ? null : { dx: 1, dy: 0 };
    case "ArrowLeft":
      return ownKeys ? null : { dx: -1, dy: 0 };
    case " ":
      return ownKeys || target?.closest(spaceTakers) ? null : { dx: 0, dy: event.shiftKey ? -1 : 1 };
    default:
      return null;
  }
}

let lockCount = 0;
let release: (() => void) | null = null;

/**
 * Keeps the page from scrolling until the returned function is called; nested locks share one. `layer`
 * is the dialog's layer over the page (its dimming layer), where wheel and touch are caught; scrolls
 * inside the dialog `innermost` returns are left alone.
 */
export function lockPageScroll(layer: HTMLElement, innermost: () => HTMLElement | undefined): () => void {
  const releaseLayer = holdLayer(layer, innermost);
  if (lockCount === 0) release = holdPage(innermost);
  lockCount += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    releaseLayer();
    lockCount -= 1;
    if (lockCount === 0) {
      release?.();
      release = null;
    }
  };
}

/** Refuses the scroll `event` asks for unless a scrolling part of the innermost dialog can take it. */
function refuseUnlessInside(event: Event, direction: ScrollDirection, innermost: () => HTMLElement | undefined) {
  const dialog = innermost();
  const target = event.target instanceof Element ? event.target : null;
  if (!dialog || !canScrollWithin(target, dialog, direction)) event.preventDefault();
}

/** Wheel and touch over the layer: refused unless a scrolling part of the innermost dialog takes them. */
function holdLayer(layer: HTMLElement, innermost: () => HTMLElement | undefined): () => void {
  const onWheel = (event: WheelEvent) => {
    // Ctrl with the wheel zooms the page; that stays.
    if (event.ctrlKey) return;
    refuseUnlessInside(event, { dx: Math.sign(event.deltaX), dy: Math.sign(event.deltaY) }, innermost);
  };
  let touchX = 0;
  let touchY = 0;
  const onTouchStart = (event: TouchEvent) => {
    touchX = event.touches[0]?.clientX ?? 0;
    touchY = event.touches[0]?.clientY ?? 0;
  };
  const onTouchMove = (event: TouchEvent) => {
    // Two fingers pinch to zoom; that stays.
    if (event.touches.length !== 1) return;
    const { clientX, clientY } = event.touches[0];
    // A finger moving up scrolls down.
    refuseUnlessInside(event, { dx: Math.sign(touchX - clientX), dy: Math.sign(touchY - clientY) }, innermost);
    touchX = clientX;
    touchY = clientY;
  };
  const active = { passive: false } as const;
  layer.addEventListener("wheel", onWheel, active);
  layer.addEventListener("touchstart", onTouchStart, { passive: true });
  layer.addEventListener("touchmove", onTouchMove, active);
  return () => {
    layer.removeEventListener("wheel", onWheel);
    layer.removeEventListener("touchstart", onTouchStart);
    layer.removeEventListener("touchmove", onTouchMove);
  };
}

/** Keys that would scroll the page, refused as above, and any other scroll of the page put back. */
function holdPage(innermost: () => HTMLElement | undefined): () => void {
  const keptX = window.scrollX;
  const keptY = window.scrollY;
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented) return;
    const target = event.target instanceof Element ? event.target : null;
    const direction = keyScrollDirection(event, target);
    if (direction) refuseUnlessInside(event, direction, innermost);
  };
  const onScroll = () => {
    if (window.scrollX !== keptX || window.scrollY !== keptY) window.scrollTo(keptX, keptY);
  };
  document.addEventListener("keydown", onKeyDown);
  window.addEventListener("scroll", onScroll);
  return () => {
    document.removeEventListener("keydown", onKeyDown);
    window.removeEventListener("scroll", onScroll);
  };
}
