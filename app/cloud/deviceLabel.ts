// A short name for the device behind a User-Agent text, for the list of earlier versions.

const systems: Array<[RegExp, string]> = [
  [/Android/, "Android"],
  [/iPhone|iPad|iPod/, "iOS"],
  [/Windows/, "Windows"],
  [/Mac OS X|Macintosh/, "macOS"],
  [/CrOS/, "ChromeOS"],
  [/Linux|X11/, "Linux"],
];

const browsers: Array<[RegExp, string]> = [
  [/Edg(e|A|iOS)?\//, "Edge"],
  [/Firefox\/|FxiOS\//, "Firefox"],
  [/OPR\//, "Opera"],
  [/Chromium\//, "Chromium"],
  [/Chrome\/|CriOS\//, "Chrome"],
  [/Safari\//, "Safari"],
];

/**
 * "Chrome on Windows", "Kinnest app on Linux", ... The desktop app is WebKitGTK, whose User-Agent
 * names Safari on Linux, where no Safari exists. Unknown texts read "Another device".
 */
export function deviceLabel(userAgent: string): string {
  const system = systems.find(([pattern]) => pattern.test(userAgent))?.[1];
  let browser = browsers.find(([pattern]) => pattern.test(userAgent))?.[1];
  if (browser === "Safari" && system === "Linux") browser = "Kinnest app";
  if (!browser && /^node\b|Node\.js/i.test(userAgent)) return "Script";
  if (browser && system) return `${browser} on ${system}`;
  return browser ?? system ?? "Another device";
}
