/** Shown across the top of the window while the latest change could not be written to the local store. */
export function SaveFailedBanner() {
  return (
    <div
      role="alert"
      class="fixed inset-x-0 top-0 z-50 bg-rose-600 px-4 py-2 text-center text-sm font-semibold text-white shadow"
    >
      This device could not save your latest changes.
    </div>
  );
}
