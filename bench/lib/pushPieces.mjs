// What the push benchmarks run in a page to time the synchronous part of a push of the household
// document: `instrumentPushes` (before the page's scripts, or once they have loaded: the page looks
// `fetch`, `Blob`, `setTimeout` and the regular expressions' `test` up when it calls them) notes, for
// each store request, the time from the task's timer to the body's size being counted (the
// fingerprint and the body's text), the count (`bodyBytes`' test of a text, or the Blob's making),
// and the `fetch` call until it returns its promise; `compareBodies` sends the same body as text and
// as a Blob, alternately, and times the same pieces outside the page's code.

/** Runs in the page: from then on `window.__push.pushes` holds each store request's pieces (ms). */
export function instrumentPushes() {
  const big = 100_000;
  const nativeFetch = window.fetch.bind(window);
  const NativeBlob = window.Blob;
  window.__push = { pushes: [], taskStart: 0, nativeFetch, NativeBlob };
  const note = window.__push;
  const nativeSetTimeout = window.setTimeout.bind(window);
  window.setTimeout = (run, ms, ...rest) =>
    nativeSetTimeout(
      typeof run === "function"
        ? (...a) => {
            note.taskStart = performance.now();
            note.current = null;
            return run(...a);
          }
        : run,
      ms,
      ...rest,
    );
  const current = () => (note.current ??= { start: note.taskStart });
  const nativeTest = RegExp.prototype.test;
  RegExp.prototype.test = function (text) {
    if (typeof text !== "string" || text.length < big) return nativeTest.call(this, text);
    const at = performance.now();
    const answer = nativeTest.call(this, text);
    Object.assign(current(), { countFrom: at, count: performance.now() - at });
    return answer;
  };
  window.Blob = class extends NativeBlob {
    constructor(parts, options) {
      const at = performance.now();
      super(parts, options);
      if (this.size >= big) Object.assign(current(), { countFrom: at, count: performance.now() - at });
    }
  };
  window.fetch = (input, init) => {
    if (!String(input instanceof Request ? input.url : input).includes("store_household_state")) return nativeFetch(input, init);
    const at = performance.now();
    const answer = nativeFetch(input, init);
    const push = current();
    Object.assign(push, {
      fetchFrom: at,
      fetch: performance.now() - at,
      body: typeof init?.body === "string" ? "text" : init?.body instanceof NativeBlob ? "Blob" : String(init?.body?.constructor?.name),
      bytes: typeof init?.body === "string" ? init.body.length : (init?.body?.size ?? init?.body?.byteLength),
    });
    note.pushes.push(push);
    note.current = null;
    return answer;
  };
}

const median = (values) => {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : NaN;
};

/** Medians (ms) of a set of pushes noted by `instrumentPushes`. */
export function summarizePushes(pushes) {
  const sameTask = pushes.filter((p) => p.countFrom !== undefined);
  return {
    pushes: pushes.length,
    body: pushes[0]?.body,
    bytes: pushes[0]?.bytes,
    toCount: median(sameTask.map((p) => p.countFrom - p.start)),
    count: median(sameTask.map((p) => p.count)),
    countToFetch: median(sameTask.map((p) => p.fetchFrom - (p.countFrom + p.count))),
    fetch: median(pushes.map((p) => p.fetch)),
    whole: median(sameTask.map((p) => p.fetchFrom + p.fetch - p.start)),
  };
}

/**
 * Runs in the page: sends the store of the local document (`localStorage` "kinnest.v1") over a
 * version no household has (answered as a conflict, nothing stored) `rounds` times as text and as a
 * Blob, alternately; medians (ms) of the text's count, the text's fetch call, the Blob's making and
 * the Blob's fetch call, and for each the longest the thread was then busy at once until the answer.
 */
export async function compareBodies({ url, apikey, authorization, hid, rounds }) {
  const send = window.__push?.nativeFetch ?? window.fetch.bind(window);
  const MadeBlob = window.__push?.NativeBlob ?? window.Blob;
  const text = `{"hid":${JSON.stringify(hid)},"next_state":${localStorage.getItem("kinnest.v1")},"expected":"1970-01-01T00:00:00+00:00"}`;
  const headers = { apikey, Authorization: authorization, "Content-Type": "application/json" };
  const target = `${url}/rest/v1/rpc/store_household_state`;
  const times = { textCount: [], textFetch: [], textAfter: [], blobMaking: [], blobFetch: [], blobAfter: [] };
  const median = (values) => [...values].sort((x, y) => x - y)[Math.floor((values.length - 1) / 2)];
  // The longest the page's thread stays busy between the call and its answer: tasks posted one
  // after the other, their largest gap (a browser may convert the body after the call returns).
  const longestGapUntil = (answer) => {
    let done = false;
    let last = performance.now();
    let longest = 0;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (!done) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    return answer
      .then((response) => response.text())
      .then(() => {
        done = true;
        channel.port1.close();
        return longest;
      });
  };
  for (let i = 0; i < rounds; i++) {
    // Each round its own text (a new rope, as each push makes), so that no conversion is reused.
    const body = `${text} `;
    let at = performance.now();
    /^[\x00-\x7f]*$/.test(body);
    times.textCount.push(performance.now() - at);
    at = performance.now();
    let answer = send(target, { method: "POST", headers, body });
    times.textFetch.push(performance.now() - at);
    times.textAfter.push(await longestGapUntil(answer));
    const again = `${text}  `;
    at = performance.now();
    const blob = new MadeBlob([again]);
    times.blobMaking.push(performance.now() - at);
    at = performance.now();
    answer = send(target, { method: "POST", headers, body: blob });
    times.blobFetch.push(performance.now() - at);
    times.blobAfter.push(await longestGapUntil(answer));
  }
  return Object.fromEntries(Object.entries(times).map(([key, values]) => [key, median(values)]));
}
