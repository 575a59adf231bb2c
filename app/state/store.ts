// Loading and saving the family document in local storage, and the normaliser that every document coming
// from outside (local storage, the household) goes through.
import { defaultState, documentParts, isPlainRecord, overlay, type DocumentPart } from "./defaults";
import { documentJson } from "./documentJson";
import { migrateDocument } from "./migrations";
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
  let text: string | null;
  try {
    text = (storage ?? browserStorage()).getItem(storageKey);
  } catch (error) {
    console.warn("Kinnest: failed to load state", error);
    return defaultState();
  }
  if (text === null || text === "") return defaultState();
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch (error) {
    console.warn("Kinnest: failed to load state", error);
    return defaultState();
  }
  if (!isPlainRecord(raw)) {
    console.warn("Kinnest: failed to load state", new TypeError("the stored document is not an object"));
    return defaultState();
  }
  return normalizeState(raw);
}

/** Writes the whole document under "kinnest.v1"; never throws: true when the store took it. */
export function saveState(doc: FamilyState, storage?: Storage): boolean {
  try {
    // The same text as JSON.stringify, with the unchanged branches' text reused.
    (storage ?? browserStorage()).setItem(storageKey, documentJson(doc));
    return true;
  } catch (error) {
    console.warn("Kinnest: failed to save state", error);
    return false;
  }
}

/** The local store of the family document. */
export const StateStore = { load: loadState, save: saveState } as const;
