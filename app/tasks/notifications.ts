// The web view's Notifications interface, as the reminders use it. In the desktop window the shell shows
// these notifications on the desktop and hands a click on one back as the notification's "click" event;
// in a browser, the browser shows them. A page without the interface shows none, and nothing fails.
import type { ReminderNotice } from "./reminders";

/** Whether the interface exists in this page. */
export function notificationsAvailable(): boolean {
  return typeof Notification !== "undefined";
}

/** The current permission word ("granted", "denied" or "default"); "denied" without the interface. */
export function notificationPermission(): string {
  return notificationsAvailable() ? Notification.permission : "denied";
}

/**
 * Asks for permission. Called from the click itself: a request without the user's gesture is refused
 * silently by the web view.
 */
export function requestNotificationPermission(): Promise<string> {
  if (!notificationsAvailable()) return Promise.reject(new Error("no Notifications interface"));
  return Notification.requestPermission();
}

/**
 * Shows the notice when permission is granted; `onClick` runs when the user activates it. Returns
 * whether it was shown. A failure to show it is ignored.
 */
export function showNotice(notice: ReminderNotice, onClick: () => void): boolean {
  if (notificationPermission() !== "granted") return false;
  try {
    const shown = new Notification(notice.title, { body: notice.body, tag: notice.tag });
    shown.onclick = () => {
      // A browser leaves its window where it is unless the page asks.
      window.focus();
      onClick();
      shown.close();
    };
    return true;
  } catch {
    return false;
  }
}
