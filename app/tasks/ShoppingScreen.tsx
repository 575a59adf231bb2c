import { useRef, useState } from "preact/hooks";
import { membersById } from "../family/members";
import {
  Button,
  Card,
  EmptyState,
  MemberAvatar,
  PageHeader,
  ShowMore,
  StandardInput,
  StandardSelect,
  listStep,
  useRowFocus,
  useShownCount,
} from "../kit";
import type { ScreenProps } from "../kit/section";
import { newId } from "../state/ids";
import type { Member, ShoppingCategoryId, ShoppingItem } from "../state/types";
import { HoverActions, RemoveButton, TickButton } from "./RowParts";
import {
  addShoppingItem,
  clearPurchased,
  clearPurchasedQuestion,
  isPurchased,
  newShoppingItem,
  removeShoppingItem,
  shoppingCategories,
  shoppingView,
  togglePurchased,
  type ShoppingCategory,
} from "./shopping";
import { shownText } from "./text";

/** "" in the member drop-down: "Anyone". */
const anyone = "";

/** The household's shared shopping list. */
export function ShoppingScreen({ state, update }: ScreenProps) {
  const { members, shopping } = state;
  const memberOf = membersById(members);
  const [name, setName] = useState("");
  const [category, setCategory] = useState<ShoppingCategoryId>("groceries");
  // The first member when the screen was opened; "Anyone" when there was none.
  const [adderId, setAdderId] = useState<string>(() => members[0]?.id ?? anyone);
  // A drop-down of a very large family holds only "Anyone" and the chosen member until it is first
  // focused or pressed: drawing an option per member would hold up every drawing of the list.
  const [allAdders, setAllAdders] = useState(false);
  const adders = allAdders || members.length <= listStep ? members : members.filter((member) => member.id === adderId);
  const view = shoppingView(shopping);
  const hasPurchased = view.purchased.length > 0;
  const page = useRef<HTMLDivElement>(null);
  // The item field is where a new item starts, and where focus goes when no row is left to take it.
  const focus = useRowFocus(page, "item");

  const add = () => {
    const chosen = members.length > 0 && adderId !== anyone ? adderId : undefined;
    const item = newShoppingItem({ name, category, addedById: chosen }, newId(), Date.now());
    if (!item) return;
    update(addShoppingItem(item));
    setName("");
  };
  const clear = () => {
    // The page waits here for the answer; what is removed is what is purchased when it comes.
    if (!window.confirm(clearPurchasedQuestion)) return;
    update(clearPurchased());
    // The button goes with the purchased items.
    focus.saved();
  };
  const toggle = (item: ShoppingItem) => update(togglePurchased(item.id));
  const remove = (item: ShoppingItem) => {
    focus.removing(item.id);
    update(removeShoppingItem(item.id));
  };

  return (
    <div ref={page}>
      <PageHeader
        icon="wallet"
        title="Shopping"
        subtitle="Shared family list — anyone can add, anyone can check off."
        action={
          hasPurchased && (
            <Button variant="neutral" icon="trash" onClick={clear}>
              Clear purchased
            </Button>
          )
        }
      />
      <Card class="mb-4 flex flex-col gap-2 p-3 sm:flex-row sm:items-center" aria-label="Add an item">
        <StandardInput
          type="text"
          class="sm:flex-1"
          aria-label="Item"
          data-add
          value={name}
          placeholder={'Add an item — e.g. "Milk", "Diapers", "Toilet paper"'}
          onInput={(e) => setName(e.currentTarget.value)}
          onKeyDown={(e) => {
            // Enter that ends an input method's composition chooses the text; it adds nothing.
            if (e.key !== "Enter" || e.isComposing || e.keyCode === 229) return;
            e.preventDefault();
            add();
          }}
        />
        <div class="flex gap-2">
          <StandardSelect
            class="sm:w-44"
            aria-label="Category"
            value={category}
            onChange={(e) => setCategory(e.currentTarget.value as ShoppingCategoryId)}
          >
            {shoppingCategories.map(({ id, label, emoji }) => (
              <option key={id} value={id}>
                {`${emoji} ${label}`}
              </option>
            ))}
          </StandardSelect>
          {members.length > 0 && (
            <StandardSelect
              class="sm:w-40"
              aria-label="Added by"
              value={adderId}
              onChange={(e) => setAdderId(e.currentTarget.value)}
              onFocus={() => setAllAdders(true)}
              onMouseDown={() => setAllAdders(true)}
            >
              <option value={anyone}>Anyone</option>
              {adders.map((member) => (
                <option key={member.id} value={member.id}>
                  {shownText(member.name)}
                </option>
              ))}
            </StandardSelect>
          )}
          <Button icon="plus" class="shrink-0" onClick={add}>
            Add
          </Button>
        </div>
      </Card>
      {shopping.length === 0 ? (
        <EmptyState
          icon="wallet"
          title="The list is empty"
          body="Type an item above and hit Enter — it'll appear instantly for everyone in the family."
        />
      ) : (
        <div class="space-y-4">
          {view.groups.map(({ category: group, items }) => (
            <ShoppingGroup
              key={group.id}
              group={group}
              items={items}
              adderOf={memberOf}
              onToggle={toggle}
              onRemove={remove}
            />
          ))}
          {view.groups.length === 0 && (
            <EmptyState icon="check" title="All done!" body="Everything on the list is checked off. Nice work." />
          )}
          {hasPurchased && <PurchasedList items={view.purchased} onToggle={toggle} onRemove={remove} />}
        </div>
      )}
    </div>
  );
}

interface ListProps {
  items: readonly ShoppingItem[];
  onToggle: (item: ShoppingItem) => void;
  onRemove: (item: ShoppingItem) => void;
}

/** One category's open items; years of a family's list draw their first hundred, the rest on request. */
function ShoppingGroup({
  group,
  items,
  adderOf,
  onToggle,
  onRemove,
}: ListProps & { group: ShoppingCategory; adderOf: (id: string | undefined) => Member | undefined }) {
  const list = useShownCount(items.length);
  return (
    <section data-group={group.id}>
      <h2 class="mb-2 flex items-center gap-2 text-xs font-semibold uppercase tracking-wide text-slate-600">
        <span aria-hidden="true">{group.emoji}</span>
        {group.label.toUpperCase()} ({items.length})
      </h2>
      <Card class="divide-y divide-slate-100">
        {items.slice(0, list.shown).map((item) => (
          <ItemRow
            key={item.id}
            item={item}
            adder={adderOf(item.addedById)}
            onToggle={() => onToggle(item)}
            onRemove={() => onRemove(item)}
          />
        ))}
      </Card>
      <ShowMore list={list} noun="items" />
    </section>
  );
}

/** The purchased items, folded away; like the open ones, a hundred at a time. */
function PurchasedList({ items, onToggle, onRemove }: ListProps) {
  const list = useShownCount(items.length);
  return (
    <details class="group/purchased" data-purchased>
      <summary class="cursor-pointer select-none text-sm font-semibold text-slate-600 hover:text-slate-900">
        Purchased ({items.length})
      </summary>
      <Card class="mt-2 divide-y divide-slate-100">
        {items.slice(0, list.shown).map((item) => (
          <ItemRow key={item.id} item={item} onToggle={() => onToggle(item)} onRemove={() => onRemove(item)} />
        ))}
      </Card>
      <ShowMore list={list} noun="purchased items" />
    </details>
  );
}

interface ItemRowProps {
  item: ShoppingItem;
  /** Open items only: the member who added it, when they are still a member. */
  adder?: Member;
  onToggle: () => void;
  onRemove: () => void;
}

function ItemRow({ item, adder, onToggle, onRemove }: ItemRowProps) {
  const purchased = isPurchased(item);
  return (
    <div class="group flex items-center gap-3 px-4 py-3" data-item={item.id}>
      <TickButton label={purchased ? "Unmark" : "Mark purchased"} target={item.name} ticked={purchased} onClick={onToggle} />
      <div class="min-w-0 flex-1">
        <p class={purchased ? "truncate text-sm text-slate-400 line-through" : "truncate text-sm font-medium text-slate-800"}>
          {shownText(item.name)}
        </p>
        {!purchased && adder && (
          <p class="mt-0.5 flex items-center gap-1.5 text-xs text-slate-500">
            <MemberAvatar member={adder} size={5} class="text-[9px]!" />
            added by {shownText(adder.name)}
          </p>
        )}
      </div>
      <HoverActions>
        <RemoveButton target={item.name} onClick={onRemove} />
      </HoverActions>
    </div>
  );
}
