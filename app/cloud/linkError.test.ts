import { afterEach, describe, expect, it } from "vitest";
import { linkErrorFrom, takeLinkError } from "./linkError";

describe("linkErrorFrom", () => {
  it.each([
    [
      "#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired",
      "Email link is invalid or has expired",
    ],
    ["?error=access_denied", "access_denied"],
    ["#error_code=otp_expired", "otp_expired"],
    ["#access_token=abc&type=magiclink", null],
    ["", null],
  ])("%s gives %s", (part, expected) => {
    expect(linkErrorFrom(part)).toBe(expected);
  });
});

describe("takeLinkError", () => {
  afterEach(() => history.replaceState(null, "", "/"));

  it("reads the refusal once and clears it from the address", () => {
    history.replaceState(null, "", "/#error=access_denied&error_description=Email+link+is+invalid+or+has+expired");
    expect(takeLinkError()).toBe("Email link is invalid or has expired");
    expect(location.hash).toBe("");
    expect(takeLinkError()).toBeNull();
  });

  it("leaves an ordinary address alone", () => {
    history.replaceState(null, "", "/?from=menu");
    expect(takeLinkError()).toBeNull();
    expect(location.search).toBe("?from=menu");
  });
});
