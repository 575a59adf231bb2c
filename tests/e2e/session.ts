// Signing a browser page in through the household server's outbox, and creating or joining a household
// on it, the way a person does it on the onboarding screen.
//
//   const page = await openPage(viewport);            // shows the sign-in card
//   const { household } = await signInWithHousehold(page);   // the frame is shown now
//   await signInWithHousehold(other, { join: household.invite_code });
import type { Page } from "playwright-core";
import { inject } from "vitest";
import { latestSignInMail } from "./stack";

/** The household as the page's create or join answered it. */
export interface PageHousehold {
  id: string;
  name: string;
  invite_code: string;
}

let counter = 0;

/** An address nobody used before in this run. */
export function uniqueEmail(label = "parent"): string {
  counter += 1;
  return `${label}-${process.pid}-${Date.now().toString(36)}-${counter}@example.com`;
}

const emailBox = (page: Page) => page.getByPlaceholder("you@example.com");

/** Fills in the address and presses "Send sign-in link"; waits for the sent view. */
export async function requestSignInLink(page: Page, email: string): Promise<void> {
  await emailBox(page).waitFor();
  await emailBox(page).fill(email);
  await page.getByRole("button", { name: "Send sign-in link" }).click();
  await page.getByText("Check your inbox").waitFor();
}

async function waitForSetupCard(page: Page): Promise<void> {
  await page.getByText("Signed in as").waitFor();
}

/** Signs in by opening the link from the e-mail in the page. */
export async function signInThroughLink(
  page: Page,
  email: string,
  backendUrl: string = inject("backendUrl"),
): Promise<void> {
  await requestSignInLink(page, email);
  const { link } = await latestSignInMail(backendUrl, email);
  await page.goto(link);
  await waitForSetupCard(page);
}

/** Signs in by typing the 6-digit code from the e-mail into the sent view. */
export async function signInWithCode(
  page: Page,
  email: string,
  backendUrl: string = inject("backendUrl"),
): Promise<void> {
  await requestSignInLink(page, email);
  const { code } = await latestSignInMail(backendUrl, email);
  await page.getByLabel("6-digit code").fill(code);
  await page.getByRole("button", { name: "Verify" }).click();
  await waitForSetupCard(page);
}

/** Waits until the frame with a current household is shown. */
export async function waitForFrame(page: Page): Promise<void> {
  await page.waitForSelector("main [data-section]");
}

/** Creates a household on the setup card; resolves once the frame is shown. */
export async function createHouseholdOnPage(page: Page, name: string): Promise<PageHousehold> {
  await page.getByRole("tab", { name: "Create household" }).click();
  await page.getByPlaceholder('e.g. "The Tavrenne family"').fill(name);
  const created = page.waitForResponse(
    (response) =>
      response.request().method() === "POST" && new URL(response.url()).pathname.endsWith("/rest/v1/households"),
  );
  await page.getByRole("button", { name: "Create household" }).click();
  const household = (await (await created).json()) as PageHousehold;
  await waitForFrame(page);
  return household;
}

/** Joins a household with its invite code on the setup card; resolves once the frame is shown. */
export async function joinHouseholdOnPage(page: Page, inviteCode: string): Promise<void> {
  await page.getByRole("tab", { name: "Join with code" }).click();
  await page.getByPlaceholder("ABC123").fill(inviteCode);
  await page.getByRole("button", { name: "Join household" }).click();
  await waitForFrame(page);
}

export interface SignInOptions {
  email?: string;
  /** Sign in with the code instead of the link. */
  withCode?: boolean;
  /** Join the household with this invite code instead of creating one. */
  join?: string;
  householdName?: string;
  backendUrl?: string;
}

/**
 * Signs the page (showing the sign-in card) in with a fresh address and creates a household, or joins
 * one; resolves when the frame is shown.
 */
export async function signInWithHousehold(
  page: Page,
  options: SignInOptions = {},
): Promise<{ email: string; household: PageHousehold | null }> {
  const email = options.email ?? uniqueEmail();
  const backendUrl = options.backendUrl ?? inject("backendUrl");
  if (options.withCode) await signInWithCode(page, email, backendUrl);
  else await signInThroughLink(page, email, backendUrl);
  if (options.join) {
    await joinHouseholdOnPage(page, options.join);
    return { email, household: null };
  }
  const household = await createHouseholdOnPage(page, options.householdName ?? "The Tavrenne family");
  return { email, household };
}

const bottomBarSections = ["Home", "Calendar", "Chores", "Shopping"];

/**
 * Opens a section by its label as a person does: from the side bar when it is shown, else from the
 * bottom bar or the "More" sheet. Resolves once the section's screen is the one shown.
 */
export async function openSection(page: Page, label: string): Promise<void> {
  const sidebar = page.locator("[data-frame=sidebar]");
  let button;
  if (await sidebar.isVisible()) {
    button = sidebar.getByRole("button", { name: label, exact: true });
  } else if (bottomBarSections.includes(label)) {
    button = page.locator("[data-frame=bottombar]").getByRole("button", { name: label, exact: true });
  } else {
    await page.getByRole("button", { name: "More" }).click();
    button = page.locator("[data-frame=sheet]").getByRole("button", { name: label, exact: true });
  }
  const section = await button.getAttribute("data-section");
  await button.click();
  await page.locator(section ? `main [data-section="${section}"] h1` : "main h1").first().waitFor();
}

/** Opens the Members screen from the side bar (the wide layout). */
export async function openMembers(page: Page): Promise<void> {
  await page.locator("[data-frame=sidebar]").getByRole("button", { name: "Members" }).click();
  await page.locator("main [data-section=family]").waitFor();
}

/** Adds a member through the editor of the Members screen shown, as a person would. */
export async function addMemberOnScreen(page: Page, name: string): Promise<void> {
  await page.locator("main").getByRole("button", { name: /Add (the first )?member/ }).first().click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("textbox").first().fill(name);
  await dialog.getByRole("button", { name: "Save" }).click();
  await dialog.waitFor({ state: "detached" });
}

/** Opens the Members screen from the side bar and adds a member there. */
export async function addMember(page: Page, name: string): Promise<void> {
  await openMembers(page);
  await addMemberOnScreen(page, name);
}
