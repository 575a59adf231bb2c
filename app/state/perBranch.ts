// Figures derived from one branch of the document, remembered per branch. The document is immutable
// and a change shares every branch it leaves alone, so a branch that is the same object as before
// gives the same figure: drawing after a change to the reminders computes nothing again from the
// transactions, and a section drawn again for the same document computes nothing at all.

/**
 * `derive`, remembered per branch: it runs again only for a branch object it has not seen, or when the
 * further arguments (a day, a count) differ from those of the last call for that branch. Branches are
 * held weakly, so a document that is gone takes its figures with it. A value that is not an object
 * (only a damaged document has one where a branch belongs) is passed straight through.
 */
export function perBranch<B, A extends readonly unknown[], R>(
  derive: (branch: B, ...rest: A) => R,
): (branch: B, ...rest: A) => R {
  const last = new WeakMap<object, { rest: A; result: R }>();
  return (branch: B, ...rest: A): R => {
    if (typeof branch !== "object" || branch === null) return derive(branch, ...rest);
    const seen = last.get(branch);
    if (seen && sameArguments(seen.rest, rest)) return seen.result;
    const result = derive(branch, ...rest);
    last.set(branch, { rest, result });
    return result;
  };
}

function sameArguments(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}
