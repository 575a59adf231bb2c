// The frame around the current section: a sidebar from 1024 px; below that a top bar, a drawer, a bottom bar
// and the "More" sheet. Which layout shows is decided by the style sheet alone (the lg breakpoint).
import type { ComponentChildren, ComponentType } from "preact";
import { memo } from "../kit/memo";
import { useCallback, useEffect, useRef } from "preact/hooks";
import type { DateText, FamilyState } from "../state/types";
import type { Update } from "../state/holder";
import type { FrameAction, FrameState } from "./frameState";
import { cx } from "../kit/cx";
import { Icon } from "../kit/Icon";
import { useDialogFocus } from "../kit/dialogFocus";
import {
  bottomBarSections,
  isInMoreSheet,
  moreSheetSections,
  sections,
  type Section,
  type SectionId,
  type SetRoute,
} from "./navigation";
import type { HouseholdRef, SectionProps } from "../kit/section";
import { SectionBoundary } from "./SectionBoundary";
import { sectionReads, sectionScreens } from "./sections";
import { useUniqueId } from "../kit/uniqueId";

/**
 * Places in the frame that the household cloud fills; each is empty when not given.
 * - householdPanel: in the sidebar, under the brand row;
 * - syncBadge: in the top bar, after the product name;
 * - householdCard: at the top of the drawer;
 * - footerLine: below the navigation lists (sidebar and drawer);
 * - announcements: screen-reader-only live lines, once for the whole frame.
 */
export interface FrameSlots {
  householdPanel?: ComponentChildren;
  syncBadge?: ComponentChildren;
  householdCard?: ComponentChildren;
  footerLine?: ComponentChildren;
  /** Live announcements for screen readers (the sync state), drawn once in every layout. */
  announcements?: ComponentChildren;
}

export interface FrameProps {
  state: FamilyState;
  update: Update;
  household: HouseholdRef | null;
  /** Today's local day; a new day draws the section's screen again. */
  today?: DateText;
  frame: FrameState;
  dispatch: (action: FrameAction) => void;
  setRoute: SetRoute;
  slots?: FrameSlots;
}

export function Frame({ state, update, household, today, frame, dispatch, setRoute, slots = {} }: FrameProps) {
  // Steady handlers: a navigation button is drawn again only when it becomes, or stops being, current.
  const choose = useCallback((section: SectionId) => dispatch({ type: "choose", section }), [dispatch]);
  const openSheet = useCallback(() => dispatch({ type: "open-sheet" }), [dispatch]);

  // Another section starts at the top of the window, like the fresh screen it is, with focus on its
  // heading, so that a keyboard or a screen reader goes on from the new screen rather than from nowhere.
  const shownSection = useRef(frame.section);
  const main = useRef<HTMLElement>(null);
  // The frame appearing after sign-in or set-up takes focus from the step that went away.
  useEffect(() => {
    const active = document.activeElement;
    if (!active || active === document.body) focusHeading(main.current);
  }, []);
  useEffect(() => {
    if (shownSection.current === frame.section) return;
    shownSection.current = frame.section;
    window.scrollTo(0, 0);
    focusHeading(main.current);
  }, [frame.section]);

  return (
    <div class="min-h-screen">
      <a
        href="#main-content"
        onClick={(event) => {
          event.preventDefault();
          focusHeading(main.current) || main.current?.focus();
        }}
        class="sr-only z-[60] rounded-xl bg-white px-4 py-2 text-sm font-medium text-brand-700 shadow-large focus:not-sr-only focus:fixed focus:top-2 focus:left-2 focus:outline-none focus:ring-2 focus:ring-brand-600"
      >
        Skip to content
      </a>
      <Sidebar current={frame.section} onChoose={choose} slots={slots} />
      <TopBar
        drawerOpen={frame.drawerOpen}
        onToggle={() => dispatch({ type: "toggle-drawer" })}
        syncBadge={slots.syncBadge}
      />
      {frame.drawerOpen && (
        <Drawer
          current={frame.section}
          onChoose={choose}
          onClose={() => dispatch({ type: "close-drawer" })}
          slots={slots}
        />
      )}

      <div class="lg:pl-64">
        <main ref={main} id="main-content" tabIndex={-1} class="outline-none px-4 pt-4 pb-[112px] sm:px-6 sm:pt-6 sm:pb-[120px] lg:p-8">
          <div class="mx-auto w-full max-w-[1152px]">
            {/* A new key per section: a fresh screen instance, its transient state dropped. */}
            <div key={frame.section} class="fade-in" data-section={frame.section}>
              <SectionBoundary section={frame.section}>
                <SectionScreen
                  section={frame.section}
                  Screen={sectionScreens[frame.section]}
                  state={state}
                  update={update}
                  setRoute={setRoute}
                  household={household}
                  today={today}
                />
              </SectionBoundary>
            </div>
          </div>
        </main>
      </div>

      {slots.announcements}
      <BottomBar current={frame.section} onChoose={choose} onMore={openSheet} />
      {frame.sheetOpen && (
        <MoreSheet
          current={frame.section}
          onChoose={choose}
          onClose={() => dispatch({ type: "close-sheet" })}
        />
      )}
    </div>
  );
}

interface SectionScreenProps extends SectionProps {
  section: SectionId;
  Screen: ComponentType<SectionProps>;
  today?: DateText;
}

/**
 * The section's screen, drawn again only when a branch of the document it reads has changed, or the
 * day has (the screens work out today's figures when they draw).
 */
const SectionScreen = memo(
  function SectionScreen({ Screen, state, update, setRoute, household }: SectionScreenProps) {
    return <Screen state={state} update={update} setRoute={setRoute} household={household} />;
  },
  (before, now) =>
    before.section === now.section &&
    before.Screen === now.Screen &&
    before.update === now.update &&
    before.setRoute === now.setRoute &&
    before.household === now.household &&
    before.today === now.today &&
    sectionReads[now.section].every((branch) => before.state[branch] === now.state[branch]),
);

interface NavProps {
  current: SectionId;
  onChoose: (section: SectionId) => void;
}

function BrandMark({ size }: { size: "sidebar" | "topbar" }) {
  return (
    <span
      class={cx(
        "flex shrink-0 items-center justify-center bg-brand-500 text-white",
        size === "sidebar" ? "h-9 w-9 rounded-xl" : "h-8 w-8 rounded-lg",
      )}
    >
      <Icon name="home" size={size === "sidebar" ? 20 : 18} />
    </span>
  );
}

function NavList({ current, onChoose, label }: NavProps & { label: string }) {
  return (
    <nav aria-label={label} class="flex flex-col gap-1">
      {sections.map((section) => (
        <NavButton key={section.id} section={section} active={section.id === current} onChoose={onChoose} />
      ))}
    </nav>
  );
}

const NavButton = memo(function NavButton({
  section,
  active,
  onChoose,
}: {
  section: Section;
  active: boolean;
  onChoose: (section: SectionId) => void;
}) {
  return (
    <button
      type="button"
      aria-current={active ? "page" : undefined}
      data-section={section.id}
      onClick={() => onChoose(section.id)}
      class={cx(
        "flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-left text-sm font-medium transition-colors",
        "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600",
        active ? "bg-brand-50 text-brand-700" : "text-slate-600 hover:bg-slate-100 hover:text-slate-900",
      )}
    >
      <Icon name={section.icon} size={20} class="shrink-0" />
      <span>{section.label}</span>
    </button>
  );
});

function Sidebar({ current, onChoose, slots }: NavProps & { slots: FrameSlots }) {
  return (
    <aside
      data-frame="sidebar"
      class="fixed inset-y-0 left-0 z-20 hidden w-64 flex-col border-r border-slate-200 bg-white lg:flex"
    >
      <div class="flex items-center gap-3 px-5 pt-5 pb-4">
        <BrandMark size="sidebar" />
        <span class="text-lg font-bold text-slate-900">Kinnest</span>
      </div>
      {slots.householdPanel && <div class="px-3 pb-3">{slots.householdPanel}</div>}
      <div class="thin-scroll min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        <NavList current={current} onChoose={onChoose} label="Sections" />
      </div>
      <div class="border-t border-slate-200 px-5 py-3 text-xs text-slate-500">{slots.footerLine}</div>
    </aside>
  );
}

function TopBar({
  drawerOpen,
  onToggle,
  syncBadge,
}: {
  drawerOpen: boolean;
  onToggle: () => void;
  syncBadge?: ComponentChildren;
}) {
  return (
    <header
      data-frame="topbar"
      class="sticky top-0 z-40 flex h-14 items-center justify-between border-b border-slate-200 bg-white px-4 lg:hidden"
    >
      <div class="flex min-w-0 items-center gap-2.5">
        <BrandMark size="topbar" />
        <span class="font-bold text-slate-900">Kinnest</span>
        {syncBadge}
      </div>
      <button
        type="button"
        aria-label="Toggle navigation"
        aria-expanded={drawerOpen}
        onClick={onToggle}
        class="rounded-xl p-2 text-slate-600 hover:bg-slate-100 focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600"
      >
        <Icon name={drawerOpen ? "x" : "menu"} size={22} />
      </button>
    </header>
  );
}

interface DrawerProps extends NavProps {
  onClose: () => void;
  slots: FrameSlots;
}

function Drawer({ current, onChoose, onClose, slots }: DrawerProps) {
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(panel, { onClose });
  return (
    <div
      data-frame="drawer-layer"
      class="fade-in fixed inset-x-0 top-14 bottom-0 z-40 bg-slate-900/40 lg:hidden"
      onClick={onClose}
    >
      <div
        ref={panel}
        data-frame="drawer"
        role="dialog"
        aria-modal="true"
        aria-label="Navigation"
        tabIndex={-1}
        class="outline-none thin-scroll absolute top-0 right-0 bottom-0 flex w-64 flex-col overflow-y-auto overscroll-contain bg-white shadow-large"
        onClick={(event) => event.stopPropagation()}
      >
        {slots.householdCard && <div class="px-3 pt-3">{slots.householdCard}</div>}
        <div class="p-3">
          <NavList current={current} onChoose={onChoose} label="Sections" />
        </div>
        <div class="mt-auto border-t border-slate-200 px-5 py-3 text-xs text-slate-500">
          {slots.footerLine}
        </div>
      </div>
    </div>
  );
}

function BottomBar({ current, onChoose, onMore }: NavProps & { onMore: () => void }) {
  const moreActive = isInMoreSheet(current);
  return (
    <nav
      aria-label="Main sections"
      data-frame="bottombar"
      class="safe-bottom fixed inset-x-0 bottom-0 z-30 grid grid-cols-5 border-t border-slate-200 bg-white pt-1.5 lg:hidden"
    >
      {bottomBarSections.map((section) => (
        <BarButton
          key={section.id}
          label={section.label}
          icon={section.icon}
          active={section.id === current}
          onChoose={onChoose}
          section={section.id}
        />
      ))}
      <BarButton label="More" icon="menu" active={moreActive} onMore={onMore} />
    </nav>
  );
}

/** A section's button (`section` and `onChoose`), or the "More" button (`onMore`). */
const BarButton = memo(function BarButton({
  label,
  icon,
  active,
  onChoose,
  onMore,
  section,
}: {
  label: string;
  icon: Section["icon"];
  active: boolean;
  onChoose?: (section: SectionId) => void;
  onMore?: () => void;
  section?: SectionId;
}) {
  const onClick = () => (section && onChoose ? onChoose(section) : onMore?.());
  return (
    <button
      type="button"
      data-section={section}
      data-active={active ? "true" : "false"}
      aria-current={section && active ? "page" : undefined}
      onClick={onClick}
      class={cx(
        "flex flex-col items-center justify-center gap-0.5 py-1 text-[10px] font-medium",
        "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600",
        active ? "text-brand-600" : "text-slate-500",
      )}
    >
      <Icon name={icon} size={22} />
      <span>{label}</span>
    </button>
  );
});

function MoreSheet({ current, onChoose, onClose }: NavProps & { onClose: () => void }) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useUniqueId();
  useDialogFocus(panel, { onClose });
  return (
    <div data-frame="sheet-layer" class="fixed inset-0 z-50 bg-slate-900/40 lg:hidden" onClick={onClose}>
      <div
        ref={panel}
        data-frame="sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        class="outline-none fade-in safe-bottom absolute inset-x-0 bottom-0 rounded-t-2xl bg-white px-4 pt-2 shadow-large"
        onClick={(event) => event.stopPropagation()}
      >
        <div class="mx-auto mb-3 h-1.5 w-10 rounded-full bg-slate-200" aria-hidden="true" />
        <h2 id={titleId} class="mb-3 text-sm font-semibold text-slate-900">
          More sections
        </h2>
        <div class="grid grid-cols-3 gap-2 pb-2">
          {moreSheetSections.map((section) => {
            const active = section.id === current;
            return (
              <button
                key={section.id}
                type="button"
                data-section={section.id}
                aria-current={active ? "page" : undefined}
                onClick={() => onChoose(section.id)}
                class={cx(
                  "flex flex-col items-center gap-1.5 rounded-xl border px-2 py-3 text-xs font-medium",
                  "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600",
                  active
                    ? "border-brand-200 bg-brand-50 text-brand-700"
                    : "border-slate-200 bg-white text-slate-600 hover:bg-slate-50",
                )}
              >
                <Icon name={section.icon} size={22} />
                <span>{section.label}</span>
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}

/** Moves focus to the level-one heading inside `root`; whether there was one. */
function focusHeading(root: HTMLElement | null): boolean {
  const heading = root?.querySelector<HTMLElement>("h1");
  if (!heading) return false;
  // Focusable by script only: the heading is no stop for Tab.
  heading.setAttribute("tabindex", "-1");
  heading.focus({ preventScroll: true });
  return true;
}
