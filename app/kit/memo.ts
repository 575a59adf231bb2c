import { createElement, type Component, type FunctionComponent } from "preact";

type Same<P> = (before: P, now: P) => boolean;

/** Whether two props objects hold the same values under the same names. */
export function sameProps(before: object, now: object): boolean {
  const a = before as Record<string, unknown>;
  const b = now as Record<string, unknown>;
  for (const name in a) if (!(name in b)) return false;
  for (const name in b) if (a[name] !== b[name]) return false;
  return true;
}

interface Memoised<P> extends Component<P> {
  same: Same<P>;
}

function shouldUpdate<P>(this: Memoised<P>, next: P): boolean {
  return !this.same(this.props, next);
}

/**
 * A component drawn again only when its props change: when any differs by identity, or, given `same`,
 * when `same(before, now)` says they differ. What Preact's compatibility layer calls `memo`, without
 * that layer's rewriting of every element's props.
 */
export function memo<P extends object>(component: FunctionComponent<P>, same: Same<P> = sameProps): FunctionComponent<P> {
  function Memo(this: Memoised<P>, props: P) {
    this.same = same;
    this.shouldComponentUpdate = shouldUpdate;
    return createElement(component, props);
  }
  Memo.displayName = `Memo(${component.displayName ?? component.name})`;
  return Memo;
}
