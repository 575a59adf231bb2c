// Loading and saving the family document in local storage, and the normaliser that every document coming
// from outside (local storage, the household) goes through.
import { defaultState, documentParts, isPlainRecord, overlay, type DocumentPart } from "./defaults";
import { documentJson } from "./documentJson";
import { migrateDocument } from "./migrations";
import { textStamp } from "./textStamp";
import type { FamilyState } from "./types";

export const storageKey = "kinnest.v1";

/**
 * A stored or received document as a FamilyState: first brought to the current document version by the
 * migrations, then merged with the defaults branch by branch, as each line of `documentParts` says. Every
 * branch present replaces the default one (an empty list stays empty); `finances`, `education` and
 * `settings` are rebuilt one level deep from their defaults overlaid by the stored members. Where a list
 * or a record is expected and something else is stored (null, a number, a text), the default takes its
 * place, so no screen meets null where it expects a list. Unknown members are carried along unchanged.
 * Records inside lists are taken as stored. Anything that is not an object gives the default document.
 */
export function normalizeState(raw: unknown): FamilyState {
  if (!isPlainRecord(raw)) return defaultState();
  const migrated = migrateDocument(raw);
  const base = defaultState() as unknown as Record<string, unknown>;
  const parts = documentParts as unknown as Record<string, DocumentPart<unknown>>;
  return overlay(base, migrated, (key, value) => parts[key].merge(value, base[key])) as unknown as FamilyState;
}

function browserStorage(): Storage {
  return window.localStorage;
}

/** Reads the document under "kinnest.v1"; never fails. */
export function loadState(storage?: Storage): FamilyState {
  return loadStoredState(storage).doc;
}

export interface LoadedState {
  doc: FamilyState;
  /** Whether the store holds this very document: nothing was migrated, filled in or left out. */
  asStored: boolean;
  /**
   * The stamp (`textStamp`) of the stored text when the document is that text as it stands, else null:
   * worked out when first asked (a walk over the whole text, which the first drawing need not wait for).
   */
  stamp: () => string | null;
}

/** Reads the document under "kinnest.v1" and tells whether it needs writing back; never fails. */
export function loadStoredState(storage?: Storage): LoadedState {
  const none = (): LoadedState => ({ doc: defaultState(), asStored: false, stamp: () => null });
  let text: string | null;
  try {
    text = (storage ?? browserStorage()).getItem(storageKey);
  } catch (error) {
    console.warn("Kinnest: failed to load state", error);
    return none();
  }
  if (text === null || text === "") return none();
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch (error) {
    console.warn("Kinnest: failed to load state", error);
    return none();
  }
  if (!isPlainRecord(raw)) {
    console.warn("Kinnest: failed to load state", new TypeError("the stored document is not an object"));
    return none();
  }
  const doc = normalizeState(raw);
  const asStored = writesAsStored(raw, doc as unknown as Record<string, unknown>);
  return { doc, asStored, stamp: asStored ? stampWhenAsked(text) : () => null };
}

/**
 * `textStamp(text)`, worked out once when first asked. The text is the one the page's local storage
 * holds under the key, so keeping it until then costs no copy.
 */
function stampWhenAsked(text: string): () => string {
  let kept: string | null = text;
  let stamp = "";
  return () => {
    if (kept !== null) {
      stamp = textStamp(kept);
      kept = null;
    }
    return stamp;
  };
}

/**
 * Whether `doc` writes out as the same JSON as `stored`: the same members in the same order, each the
 * stored value itself, or a record rebuilt from the stored one (as the normaliser rebuilds `finances`,
 * `education` and `settings`, one level deep) that holds the stored members themselves.
 */
export function writesAsStored(stored: Record<string, unknown>, doc: Record<string, unknown>, depth = 2): boolean {
  const storedKeys = Object.keys(stored);
  const docKeys = Object.keys(doc);
  if (storedKeys.length !== docKeys.length) return false;
  return storedKeys.every((key, i) => {
    if (docKeys[i] !== key) return false;
    const was = stored[key];
    const is = doc[key];
    return was === is || (depth > 1 && isPlainRecord(was) && isPlainRecord(is) && writesAsStored(was, is, depth - 1));
  });
}

/** Writes the whole document under "kinnest.v1"; never throws: true when the store took it. */
export function saveState(doc: FamilyState, storage?: Storage): boolean {
  return writeState(doc, storage) !== null;
}

/**
 * Writes the whole document under "kinnest.v1"; never throws: the stamp (`textStamp`) of the text the
 * store took, or null when it did not take it.
 */
export function writeState(doc: FamilyState, storage?: Storage): string | null {
  try {
    // The same text as JSON.stringify, with the unchanged branches' text reused.
    const text = documentJson(doc);
    (storage ?? browserStorage()).setItem(storageKey, text);
    return textStamp(text);
  } catch (error) {
    console.warn("Kinnest: failed to save state", error);
    return null;
  }
}

/** The local store of the family document. */
export const StateStore = { load: loadState, save: saveState } as const;
