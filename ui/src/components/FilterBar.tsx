import { Group, SegmentedControl, TextInput, type MantineSize } from '@mantine/core';
import { IconSearch } from '@tabler/icons-react';

export interface SearchFieldProps {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  size?: MantineSize;
  /** Takes the room the controls beside it leave. */
  grow?: boolean;
  /** Why the text typed is not searched for. */
  error?: string;
}

/** The search field of a list screen. */
export function SearchField({ value, onChange, placeholder, size, grow, error }: SearchFieldProps) {
  return (
    <TextInput
      size={size}
      style={grow ? { flex: 1 } : undefined}
      leftSection={<IconSearch size={16} />}
      placeholder={placeholder}
      value={value}
      error={error}
      onChange={(e) => onChange(e.currentTarget.value)}
    />
  );
}

export interface FilterChoiceProps<F extends string> {
  value: F;
  onChange: (filter: F) => void;
  /** Every filter's label, in the order shown: a filter without one does not compile. */
  labels: Record<F, string>;
}

/** One row of mutually exclusive filters. */
export function FilterChoice<F extends string>({ value, onChange, labels }: FilterChoiceProps<F>) {
  const data = (Object.keys(labels) as F[]).map((f) => ({ value: f, label: labels[f] }));
  return <SegmentedControl<F> value={value} onChange={onChange} data={data} />;
}

export interface FilterBarProps<F extends string> {
  search: string;
  onSearch: (text: string) => void;
  placeholder: string;
  filter: F;
  onFilter: (filter: F) => void;
  filters: Record<F, string>;
  /** Lets the filters move under the search field when the row is too narrow. */
  wrap?: boolean;
}

/** The search field of a list screen with its filters beside it. */
export function FilterBar<F extends string>(props: FilterBarProps<F>) {
  return (
    <Group wrap={props.wrap ? 'wrap' : 'nowrap'}>
      <SearchField value={props.search} onChange={props.onSearch} placeholder={props.placeholder} grow />
      <FilterChoice value={props.filter} onChange={props.onFilter} labels={props.filters} />
    </Group>
  );
}
