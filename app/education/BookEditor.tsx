import type { Book } from "../state/types";
import { bookFromDraft, bookStatuses, canSaveBook } from "./education";
import { EditorFooter, Field, Modal, StandardInput, cx, EditorGate, useWorkingCopy } from "../kit";

export interface BookEditorProps {
  open: boolean;
  /** The record the dialog opens on; a new one for Add. */
  book: Book | null | undefined;
  onClose: () => void;
  onSave: (book: Book) => void;
}

/**
 * The add and edit dialog of a book, working on a copy of the book it was opened on. The progress
 * slider shows only while the book is being read; another status keeps the progress, hidden.
 */
export function BookEditor(props: BookEditorProps) {
  return (
    <EditorGate open={props.open} record={props.book}>
      {(book) => <BookDialog {...props} book={book} />}
    </EditorGate>
  );
}

function BookDialog({ book, onClose, onSave }: BookEditorProps & { book: Book }) {
  const { copy, edit } = useWorkingCopy(book);
  const progress = bookFromDraft(copy).progress;
  return (
    <Modal
      open
      onClose={onClose}
      title={(book.title ?? "") !== "" ? "Edit book" : "Add book"}
      footer={
        <EditorFooter canSave={canSaveBook(copy)} onCancel={onClose} onSave={() => onSave(bookFromDraft(copy))} />
      }
    >
      <Field label="Title">
        <StandardInput value={copy.title} onInput={(e) => edit({ title: e.currentTarget.value })} />
      </Field>
      <Field label="Author">
        <StandardInput value={copy.author} onInput={(e) => edit({ author: e.currentTarget.value })} />
      </Field>
      <Field label="Status">
        <div class="grid grid-cols-3 gap-2" role="group">
          {bookStatuses.map((status) => (
            <button
              key={status}
              type="button"
              aria-pressed={copy.status === status}
              onClick={() => edit({ status })}
              class={cx(
                "rounded-xl border px-3 py-2 text-sm font-medium transition-colors",
                "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600",
                copy.status === status
                  ? "border-brand-600 bg-brand-600 text-white"
                  : "border-slate-200 bg-white text-slate-700 hover:bg-slate-50",
              )}
            >
              {status}
            </button>
          ))}
        </div>
      </Field>
      {copy.status === "reading" && (
        <Field label={`Progress (${progress}%)`}>
          <input
            type="range"
            min={0}
            max={100}
            step={1}
            value={progress}
            onInput={(e) => edit({ progress: Number(e.currentTarget.value) })}
            class="w-full accent-brand-600"
          />
        </Field>
      )}
    </Modal>
  );
}
