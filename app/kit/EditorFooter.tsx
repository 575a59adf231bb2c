import { Button } from "./Button";

export interface EditorFooterProps {
  /** Whether the required fields are set; "Save" stays disabled until they are. */
  canSave: boolean;
  onCancel: () => void;
  onSave: () => void;
}

/** The footer of an editor dialog: "Cancel", which drops the changes, and "Save". */
export function EditorFooter({ canSave, onCancel, onSave }: EditorFooterProps) {
  return (
    <>
      <Button variant="ghost" onClick={onCancel}>
        Cancel
      </Button>
      <Button disabled={!canSave} onClick={onSave}>
        Save
      </Button>
    </>
  );
}
