// The hosted mail functions put outside text (the stored household name, request fields) into a
// mail's subject: it must stay one header line whatever the text holds.
import { describe, expect, it } from "vitest";
import { inviteSubject, oneLine, welcomeSubject } from "../../supabase/functions/_shared/mail-text";

describe("mail subjects", () => {
  const hostile = [
    ["CR LF with a header", "Smiths\r\nBcc: all@example.com"],
    ["a bare LF", "Smiths\nBcc: all@example.com"],
    ["a bare CR", "Smiths\rBcc: all@example.com"],
    ["NUL and escape", "Smiths\u0000\u001b[2J"],
    ["DEL and C1 controls", "Smiths\u007f\u0085Bcc"],
    ["line and paragraph separators", "Smiths\u2028Bcc\u2029x"],
  ];

  it.each(hostile)("keeps %s out of the subject", (_what, name) => {
    for (const subject of [welcomeSubject(name), inviteSubject(name)]) {
      expect(subject).not.toMatch(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/);
      expect(subject).toContain("Smiths");
    }
  });

  it("keeps ordinary names as they are", () => {
    expect(welcomeSubject("The Müller-Öz Family")).toBe("Welcome to The Müller-Öz Family on Kinnest");
    expect(inviteSubject("Smiths")).toBe("You're invited to join Smiths on Kinnest");
  });

  it.each([
    ["spaces around", "  Smiths \r\n", "Smiths"],
    ["only controls", "\r\n\t", "fallback"],
    ["not text", 42, "fallback"],
  ])("makes one line of %s", (_what, value, expected) => {
    expect(oneLine(value, "fallback")).toBe(expected);
  });
});
