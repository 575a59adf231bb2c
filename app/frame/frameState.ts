// What the frame remembers between drawings; none of it is stored, every start begins on "home".
import { useMemo, useReducer } from "preact/hooks";
import { startSection, type SectionId } from "./navigation";

export interface FrameState {
  section: SectionId;
  drawerOpen: boolean;
  sheetOpen: boolean;
  /** Read and toggled by the household panel and the sync badge. */
  inviteCodeShown: boolean;
}

export type FrameAction =
  | { type: "choose"; section: SectionId }
  | { type: "route"; section: SectionId }
  | { type: "toggle-drawer" }
  | { type: "close-drawer" }
  | { type: "open-sheet" }
  | { type: "close-sheet" }
  | { type: "toggle-invite-code" };

export const initialFrameState: FrameState = {
  section: startSection,
  drawerOpen: false,
  sheetOpen: false,
  inviteCodeShown: false,
};

export function frameReducer(state: FrameState, action: FrameAction): FrameState {
  switch (action.type) {
    case "choose":
      // A navigation button: sets the section and closes the drawer and the sheet.
      if (state.section === action.section && !state.drawerOpen && !state.sheetOpen) return state;
      return { ...state, section: action.section, drawerOpen: false, sheetOpen: false };
    case "route":
      // A screen's setRoute: the section only.
      return state.section === action.section ? state : { ...state, section: action.section };
    case "toggle-drawer":
      return { ...state, drawerOpen: !state.drawerOpen, sheetOpen: false };
    case "close-drawer":
      return state.drawerOpen ? { ...state, drawerOpen: false } : state;
    case "open-sheet":
      return { ...state, sheetOpen: true, drawerOpen: false };
    case "close-sheet":
      return state.sheetOpen ? { ...state, sheetOpen: false } : state;
    case "toggle-invite-code":
      return { ...state, inviteCodeShown: !state.inviteCodeShown };
  }
}

export interface FrameControls {
  frame: FrameState;
  dispatch: (action: FrameAction) => void;
  setRoute: (section: SectionId) => void;
  toggleInviteCode: () => void;
}

export function useFrameState(): FrameControls {
  const [frame, dispatch] = useReducer(frameReducer, initialFrameState);
  const handlers = useMemo(
    () => ({
      setRoute: (section: SectionId) => dispatch({ type: "route", section }),
      toggleInviteCode: () => dispatch({ type: "toggle-invite-code" }),
    }),
    [dispatch],
  );
  return { frame, dispatch, ...handlers };
}
