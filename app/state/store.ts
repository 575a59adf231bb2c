// Loading and saving the family document in local storage, and the normaliser that every document coming
// from outside (local storage, the household) goes through.
import { defaultState } from "./defaults";
import type { FamilyState } from "./types";

export const storageKey = "kinnest.v1";

type PlainRecord = Record<string, unknown>;

function isRecord(value: unknown): value is PlainRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The three records that are merged one level deep with their defaults. */
const mergedRecords = ["finances", "education", "settings"] as const;

/**
 * A stored or received document as a FamilyState. Every member present replaces the default one (an empty
 * list stays empty); `finances`, `education` and `settings` are rebuilt one level deep from their defaults
 * overlaid by the stored members. Where a list or a record is expected and something else is stored
 * (null, a number, a text), the default takes its place, so no screen meets null where it expects a list.
 * Unknown members are carried along unchanged. Records inside lists are taken as stored.
 * Anything that is not an object gives the default document.
 */
export function normalizeState(raw: unknown): FamilyState {
  const base = defaultState() as unknown as PlainRecord;
  if (!isRecord(raw)) return base as unknown as FamilyState;
  const result = overlay(base, raw);
  for (const key of mergedRecords) {
    result[key] = overlay(base[key] as PlainRecord, isRecord(raw[key]) ? raw[key] : {});
  }
  return result as unknown as FamilyState;
}

/**
 * The default record's members overlaid by the stored ones. Only own members count on either side, and the
 * result is built from its entries, so that a stored "__proto__" or "constructor" is carried along as the
 * plain member it is in the JSON text rather than meeting the object machinery.
 */
function overlay(defaults: PlainRecord, stored: PlainRecord): PlainRecord {
  const members = new Map(Object.entries(defaults));
  for (const [key, value] of Object.entries(stored)) {
    members.set(key, Object.hasOwn(defaults, key) ? sameShapeOr(value, defaults[key]) : value);
  }
  return Object.fromEntries(members);
}

/** The stored value when it has the container shape of the default (list or record); else the default. */
function sameShapeOr(value: unknown, fallback: unknown): unknown {
  if (Array.isArray(fallback)) return Array.isArray(value) ? value : fallback;
  if (isRecord(fallback)) return isRecord(value) ? value : fallback;
  // Scalars (an income, a flag) are taken as stored; readers count a missing amount as 0.
  return value;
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
  if (!isRecord(raw)) {
    console.warn("Kinnest: failed to load state", new TypeError("the stored document is not an object"));
    return defaultState();
  }
  return normalizeState(raw);
}

/** Writes the whole document under "kinnest.v1"; never fails. */
export function saveState(doc: FamilyState, storage?: Storage): void {
  try {
    (storage ?? browserStorage()).setItem(storageKey, JSON.stringify(doc));
  } catch (error) {
    console.warn("Kinnest: failed to save state", error);
  }
}

/** The local store of the family document. */
export const StateStore = { load: loadState, save: saveState } as const;
