// What every add-and-edit dialog shares: which editor a screen has open on which record, the gate that
// draws a dialog afresh each time it opens, and the working copy the dialog edits until Save.
import type { ComponentChildren } from "preact";
import { useRef, useState } from "preact/hooks";

/** Which editor is open on which record: one of `Editors`' keys with its record, or none. */
export type OpenEditor<Editors> = { [K in keyof Editors]: { editor: K; record: Editors[K] } }[keyof Editors];

export interface EditorState<Editors> {
  /** The editor open now and its record; null while none is. */
  readonly open: OpenEditor<Editors> | null;
  /** Opens `editor` on `record` (a new record for Add, the record itself for Edit). */
  edit<K extends keyof Editors>(editor: K, record: Editors[K]): void;
  /** Closes whichever editor is open. */
  close(): void;
  /** The record `editor` is open on, or null when that editor is closed. */
  recordOf<K extends keyof Editors>(editor: K): Editors[K] | null;
}

/**
 * A screen's editors, named by the keys of `Editors` with the record each edits:
 * `useEditorState<{ activity: Activity }>()`, or `{ transaction: Transaction; category: BudgetCategory }`
 * for a screen with two. At most one is open at a time.
 */
export function useEditorState<Editors extends object>(): EditorState<Editors> {
  const [open, setOpen] = useState<OpenEditor<Editors> | null>(null);
  return {
    open,
    edit: (editor, record) => setOpen({ editor, record } as OpenEditor<Editors>),
    close: () => setOpen(null),
    recordOf: (editor) => (open !== null && open.editor === editor ? open.record : null) as never,
  };
}

export interface EditorGateProps<T> {
  open: boolean;
  record: T | null | undefined;
  /** The dialog, drawn afresh (with a new working copy) each time it opens or is given another record. */
  children: (record: T) => ComponentChildren;
}

/**
 * Draws `children` only while open with a record, and as a new drawing each time the record given
 * changes or the editor opens again, so a working copy inside starts over from the record: an edit
 * left unsaved is gone when the dialog opens next time.
 */
export function EditorGate<T>({ open, record, children }: EditorGateProps<T>) {
  const generation = useRef({ record, open, count: 0 });
  const seen = generation.current;
  if (seen.record !== record || (open && !seen.open)) {
    generation.current = { record, open, count: seen.count + 1 };
  } else if (seen.open !== open) {
    generation.current = { ...seen, open };
  }
  if (!open || record === null || record === undefined) return null;
  return <EditorDrawing key={generation.current.count}>{children(record)}</EditorDrawing>;
}

function EditorDrawing({ children }: { children: ComponentChildren }) {
  return <>{children}</>;
}

export interface WorkingCopy<T> {
  /** The record as edited so far. */
  readonly copy: T;
  /** Lays the changed fields over the copy. */
  edit(change: Partial<T>): void;
}

/**
 * The copy of `record` a dialog edits, starting from `fill(record)` (e.g. a valid day for a record that
 * lacks one). Drawn inside an EditorGate, it starts over each time the dialog opens.
 */
export function useWorkingCopy<T extends object>(record: T, fill: (record: T) => T = (r) => r): WorkingCopy<T> {
  const [copy, setCopy] = useState<T>(() => fill(record));
  return { copy, edit: (change) => setCopy((current) => ({ ...current, ...change })) };
}
