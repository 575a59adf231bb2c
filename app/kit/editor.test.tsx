import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { EditorGate, useEditorState, useWorkingCopy } from "./editor";

interface Pet {
  id: string;
  name: string;
}

const rex: Pet = { id: "p1", name: "Rex" };
const tom: Pet = { id: "p2", name: "Tom" };

afterEach(cleanup);

function PetDialog({ pet, onSave }: { pet: Pet; onSave: (pet: Pet) => void }) {
  const { copy, edit } = useWorkingCopy(pet, (p) => ({ ...p, name: p.name.trim() }));
  return (
    <div role="dialog" aria-label={`Editing ${pet.id}`}>
      <input aria-label="Name" value={copy.name} onInput={(e) => edit({ name: e.currentTarget.value })} />
      <button onClick={() => onSave(copy)}>Save</button>
    </div>
  );
}

/** A screen with two editors, as a section with records of two kinds has. */
function PetScreen({ saved }: { saved: Pet[] }) {
  const editors = useEditorState<{ pet: Pet; note: string }>();
  return (
    <div>
      <button onClick={() => editors.edit("pet", rex)}>Edit Rex</button>
      <button onClick={() => editors.edit("pet", tom)}>Edit Tom</button>
      <button onClick={() => editors.edit("note", "hello")}>Write a note</button>
      <button onClick={editors.close}>Close</button>
      <p>open: {editors.open ? `${String(editors.open.editor)}` : "none"}</p>
      <EditorGate open={editors.recordOf("pet") !== null} record={editors.recordOf("pet")}>
        {(pet) => (
          <PetDialog
            pet={pet}
            onSave={(p) => {
              saved.push(p);
              editors.close();
            }}
          />
        )}
      </EditorGate>
    </div>
  );
}

const nameField = () => screen.getByLabelText("Name") as HTMLInputElement;
const type = (text: string) => fireEvent.input(nameField(), { target: { value: text } });

describe("the editor scaffolding", () => {
  it("opens one editor at a time on the record given, and closes it", () => {
    render(<PetScreen saved={[]} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByText("Edit Rex"));
    expect(screen.getByRole("dialog", { name: "Editing p1" })).toBeTruthy();
    expect(screen.getByText("open: pet")).toBeTruthy();
    fireEvent.click(screen.getByText("Write a note"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("open: note")).toBeTruthy();
    fireEvent.click(screen.getByText("Close"));
    expect(screen.getByText("open: none")).toBeTruthy();
  });

  it("hands Save the edited copy and leaves the record itself alone", () => {
    const saved: Pet[] = [];
    render(<PetScreen saved={saved} />);
    fireEvent.click(screen.getByText("Edit Rex"));
    type("Rexy");
    fireEvent.click(screen.getByText("Save"));
    expect(saved).toEqual([{ id: "p1", name: "Rexy" }]);
    expect(rex.name).toBe("Rex");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[string, string[]]>([
    ["closing and opening the same record", ["Close", "Edit Rex"]],
    ["switching to another record and back", ["Edit Tom", "Edit Rex"]],
    ["another editor in between", ["Write a note", "Edit Rex"]],
  ])("refills the working copy after %s", (_name, clicks) => {
    render(<PetScreen saved={[]} />);
    fireEvent.click(screen.getByText("Edit Rex"));
    type("unsaved");
    for (const click of clicks) fireEvent.click(screen.getByText(click));
    expect(nameField().value).toBe("Rex");
  });

  it("shows the other record at once when given it while open", () => {
    render(<PetScreen saved={[]} />);
    fireEvent.click(screen.getByText("Edit Rex"));
    type("unsaved");
    fireEvent.click(screen.getByText("Edit Tom"));
    expect(nameField().value).toBe("Tom");
  });

  it("starts the copy from what `fill` makes of the record", () => {
    render(<PetDialog pet={{ id: "p3", name: "  Kit  " }} onSave={() => {}} />);
    expect(nameField().value).toBe("Kit");
  });
});
