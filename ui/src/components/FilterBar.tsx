import { Group, SegmentedControl, TextInput, type MantineSize } from '@mantine/core';
import { IconSearch } from '@tabler/icons-react';

export interface SearchFieldProps {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  size?: MantineSize;
  /** Takes the room the controls beside it leave. */
  grow?: boolean;
}

/** The search field of a list screen. */
export function SearchField({ value, onChange, placeholder, size, grow }: SearchFieldProps) {
  return (
    <TextInput
      size={size}
      style={grow ? { flex: 1 } : undefined}
      leftSection={<IconSearch size={16} />}
      placeholder={placeholder}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
    />
  );
}

export interface FilterBarProps<F extends string> {
  search: string;
  onSearch: (text: string) => void;
  placeholder: string;
  filter: F;
  onFilter: (filter: F) => void;
  filters: { value: F; label: string }[];
  /** Lets the filters move under the search field when the row is too narrow. */
  wrap?: boolean;
}

/** The search field of a list screen with its filters beside it. */
export function FilterBar<F extends string>(props: FilterBarProps<F>) {
  return (
    <Group wrap={props.wrap ? 'wrap' : 'nowrap'}>
      <SearchField value={props.search} onChange={props.onSearch} placeholder={props.placeholder} grow />
      <SegmentedControl<F> value={props.filter} onChange={props.onFilter} data={props.filters} />
    </Group>
  );
}
