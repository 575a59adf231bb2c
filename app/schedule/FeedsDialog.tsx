// The feeds dialog: adds a calendar feed from its address, and refreshes or removes the feeds there
// are. The calendar screen keeps this component mounted while it is shown and only opens and closes
// it, so that the typed address, name, colour and the last error stay across closing and reopening,
// and are forgotten when the user leaves the calendar.
import { useRef, useState } from "preact/hooks";
import { Button, Field, LiveRegion, Modal, StandardInput, useRowFocus } from "../kit";
import type { Update } from "../state/holder";
import { newId } from "../state/ids";
import type { FamilyState, Feed } from "../state/types";
import { fetchFeedText, type FeedTextSource } from "./feedFetch";
import { parseFeedEvents } from "./feedParser";
import {
  addFeed,
  defaultFeedColor,
  feedColor,
  feedImportProblem,
  keepFeedEvents,
  keptEventsNote,
  refreshFeed,
  removeFeed,
  type KeptEvents,
} from "./feeds";

export interface FeedsDialogProps {
  open: boolean;
  onClose: () => void;
  state: FamilyState;
  update: Update;
  /** Where feed files come from; the network unless a test gives another. */
  fetchText?: FeedTextSource;
}

/** The line shown under "Add feed" when an import fails. */
export function importErrorLine(reason: string): string {
  return `Couldn't import feed: ${reason}. (Some feeds need a server-side proxy due to CORS.)`;
}

function reasonOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Downloads and reads a feed's file as the feed `feedId` keeps it. */
async function download(fetchText: FeedTextSource, address: string, feedId: string): Promise<KeptEvents> {
  const text = await fetchText(address);
  return keepFeedEvents(parseFeedEvents(text, feedId), Date.now());
}

export function FeedsDialog({ open, onClose, state, update, fetchText = fetchFeedText }: FeedsDialogProps) {
  const [url, setUrl] = useState("");
  const [name, setName] = useState("");
  const [color, setColor] = useState(defaultFeedColor);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A removed feed's place goes to the nearest feed left, else to the address field.
  const body = useRef<HTMLDivElement>(null);
  const rows = useRowFocus(body, "feed-row");

  // An import under way completes and adds its feed even when the dialog is closed meanwhile.
  const add = async () => {
    setError(null);
    setNote(null);
    setBusy(true);
    const typed = { url, name, color };
    try {
      const id = newId();
      const kept = await download(fetchText, typed.url, id);
      const problem = feedImportProblem(kept);
      if (problem) throw new Error(problem);
      const now = Date.now();
      update((doc) => addFeed(doc, { id, ...typed, events: kept.events, now }));
      setUrl("");
      setName("");
      setNote(keptEventsNote(kept));
    } catch (failure) {
      setError(importErrorLine(reasonOf(failure)));
    } finally {
      setBusy(false);
    }
  };

  // A refresh fails silently and keeps the previous events; it acts on the document as it is when
  // the download ends, so a feed removed meanwhile stays removed.
  const refresh = async (feed: Feed) => {
    try {
      const kept = await download(fetchText, feed.url, feed.id);
      const now = Date.now();
      update((doc) => refreshFeed(doc, feed.id, kept.events, now));
      setNote(keptEventsNote(kept));
    } catch (failure) {
      console.warn("Kinnest: feed refresh failed:", reasonOf(failure));
    }
  };

  return (
    <Modal open={open} onClose={onClose} title="Calendar feeds (iCal)">
      <div ref={body}>
      <p class="mb-4 text-sm text-slate-600">
        Paste a public iCal URL (school, sports, Google Calendar private feed). Events appear on the month
        grid.
      </p>
      <Field label="Feed URL">
        <StandardInput
          type="text"
          inputMode="url"
          data-add
          value={url}
          placeholder="https://... .ics"
          onInput={(e) => setUrl(e.currentTarget.value)}
        />
      </Field>
      <div class="grid grid-cols-[1fr_auto] gap-3">
        <Field label="Display name">
          <StandardInput
            type="text"
            value={name}
            placeholder={'e.g. "School calendar"'}
            onInput={(e) => setName(e.currentTarget.value)}
          />
        </Field>
        <Field label="Color">
          <input
            type="color"
            value={color}
            onInput={(e) => setColor(e.currentTarget.value)}
            class="block h-[42px] w-16 cursor-pointer rounded-xl border border-slate-200 bg-white p-1"
          />
        </Field>
      </div>
      <Button icon="plus" disabled={url.trim() === "" || busy} onClick={() => void add()}>
        {busy ? "Importing..." : "Add feed"}
      </Button>
      {error && <p class="mt-3 text-sm text-rose-600" data-error-line>
          {error}
        </p>}
      {/* An import ends out of sight of a screen reader: what came of it is said once. */}
      <LiveRegion>{error ?? note ?? ""}</LiveRegion>
      {note && <p class="mt-3 text-sm text-slate-500">{note}</p>}
      {state.feeds.length > 0 && (
        <section class="mt-6">
          <h3 class="mb-2 text-xs font-semibold uppercase tracking-wide text-slate-500">Active feeds</h3>
          <ul class="space-y-2">
            {state.feeds.map((feed) => (
              <li key={feed.id} data-feed-row={feed.id} class="flex items-center gap-3 rounded-xl border border-slate-100 p-3">
                <span
                  aria-hidden="true"
                  class="h-3 w-3 shrink-0 rounded-full"
                  style={{ backgroundColor: feedColor(feed) }}
                />
                <div class="min-w-0 flex-1">
                  <p class="truncate text-sm font-medium text-slate-900">{feed.name}</p>
                  <p class="truncate text-xs text-slate-500">
                    {Array.isArray(feed.events) ? feed.events.length : 0} events - {feed.url}
                  </p>
                </div>
                <Button variant="neutral" aria-label={`Refresh ${feed.name}`} onClick={() => void refresh(feed)}>
                  Refresh
                </Button>
                <Button
                  variant="danger"
                  aria-label={`Remove ${feed.name}`}
                  onClick={() => {
                    rows.removing(feed.id);
                    update((doc) => removeFeed(doc, feed.id));
                  }}
                >
                  Remove
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}
      </div>
    </Modal>
  );
}
