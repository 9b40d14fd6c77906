import { Button, Card, Divider, Group, SimpleGrid, Stack, TextInput, Title } from '@mantine/core';

import { AmountField, NumberField, TimeField } from '../../../components/CheckedTextField';
import { HelpTooltip } from '../../../components/HelpTooltip';
import { QueryView } from '../../../components/QueryView';
import type { PraxisValues } from './praxisForm';
import { type Bind, usePraxisForm } from './usePraxisForm';

const FAKTOR_HILFE =
  'Der Steigerungsfaktor bestimmt die Höhe der Vergütung nach GOÄ. Standard ist 2,3. Bei Faktoren über 2,3 ist auf der Rechnung eine Begründung erforderlich.';

export function PraxisTab() {
  const { praxis, bind, submit, saving } = usePraxisForm();
  return (
    <Card withBorder padding="lg">
      <Title order={4} mb="md">
        Praxisstammdaten
      </Title>
      <QueryView query={praxis} loadingText="Praxisdaten werden geladen...">
        <form noValidate onSubmit={submit}>
          <Stack gap="md">
            <AddressFields bind={bind} />
            <Divider label="Bankverbindung" labelPosition="left" />
            <BankFields bind={bind} />
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              <NumberField
                label={
                  <Group gap={4} component="span">
                    Standard-Steigerungsfaktor <HelpTooltip text={FAKTOR_HILFE} />
                  </Group>
                }
                withAsterisk
                placeholder="2,3"
                bounds={{ min: 1, max: 3.5 }}
                {...bind('defaultSteigerungsfaktor')}
              />
            </SimpleGrid>
            <Divider label="Mahnwesen" labelPosition="left" />
            <MahnungFields bind={bind} />
            <Divider label="Kalender" labelPosition="left" />
            <WorkingHoursFields bind={bind} />
            <Group justify="flex-end">
              <Button type="submit" loading={saving}>
                Speichern
              </Button>
            </Group>
          </Stack>
        </form>
      </QueryView>
    </Card>
  );
}

interface TextRowProps {
  bind: Bind;
  field: keyof PraxisValues;
  label: string;
  placeholder: string;
  required?: boolean;
}

function TextRow({ bind, field, label, placeholder, required = false }: TextRowProps) {
  const { onChange, ...rest } = bind(field);
  return (
    <TextInput
      label={label}
      placeholder={placeholder}
      withAsterisk={required}
      {...rest}
      onChange={(e) => onChange(e.currentTarget.value)}
    />
  );
}

function AddressFields({ bind }: { bind: Bind }) {
  return (
    <SimpleGrid cols={{ base: 1, sm: 2 }}>
      <TextRow bind={bind} field="praxisname" label="Praxisname" placeholder="Psychotherapeutische Praxis Muster" required />
      <TextRow bind={bind} field="inhaber" label="Inhaber" placeholder="Name des Inhabers" required />
      <TextRow bind={bind} field="titel" label="Titel" placeholder="z.B. Dr. med., Dipl.-Psych." />
      <TextRow bind={bind} field="strasse" label="Straße" placeholder="Straße und Hausnummer" required />
      <TextRow bind={bind} field="plz" label="PLZ" placeholder="12345" required />
      <TextRow bind={bind} field="ort" label="Ort" placeholder="Stadt" required />
      <TextRow bind={bind} field="telefon" label="Telefon" placeholder="+49 123 456789" />
      <TextRow bind={bind} field="email" label="E-Mail" placeholder="praxis@beispiel.de" />
      <TextRow bind={bind} field="steuernummer" label="Steuernummer" placeholder="Steuernummer" />
    </SimpleGrid>
  );
}

function BankFields({ bind }: { bind: Bind }) {
  return (
    <SimpleGrid cols={{ base: 1, sm: 3 }}>
      <TextRow bind={bind} field="bankName" label="Bank" placeholder="Name der Bank" />
      <TextRow bind={bind} field="bankIban" label="IBAN" placeholder="DE89 3704 0044 0532 0130 00" />
      <TextRow bind={bind} field="bankBic" label="BIC" placeholder="COBADEFFXXX" />
    </SimpleGrid>
  );
}

function MahnungFields({ bind }: { bind: Bind }) {
  return (
    <>
      <SimpleGrid cols={{ base: 1, sm: 2 }}>
        <NumberField
          label="Zahlungsfrist (Tage)"
          description="Frist ab Rechnungsdatum"
          withAsterisk
          bounds={{ min: 1, max: 90, whole: true }}
          {...bind('zahlungsfristTage')}
        />
        <NumberField
          label="Mahnfrist (Tage)"
          description="Frist ab Mahndatum"
          withAsterisk
          bounds={{ min: 1, max: 90, whole: true }}
          {...bind('mahnfristTage')}
        />
      </SimpleGrid>
      <SimpleGrid cols={{ base: 1, sm: 3 }}>
        <AmountField label="Gebühr Zahlungserinnerung" withAsterisk {...bind('mahngebuehr1')} />
        <AmountField label="Gebühr 2. Mahnung" withAsterisk {...bind('mahngebuehr2')} />
        <AmountField label="Gebühr 3. Mahnung" description="Letzte Mahnung" withAsterisk {...bind('mahngebuehr3')} />
      </SimpleGrid>
    </>
  );
}

function WorkingHoursFields({ bind }: { bind: Bind }) {
  return (
    <SimpleGrid cols={{ base: 1, sm: 2 }}>
      <TimeField
        label="Arbeitszeit Beginn"
        placeholder="08:00"
        description="Zeiten davor werden ausgegraut"
        withAsterisk
        {...bind('arbeitszeitStart')}
      />
      <TimeField
        label="Arbeitszeit Ende"
        placeholder="18:00"
        description="Zeiten danach werden ausgegraut"
        withAsterisk
        {...bind('arbeitszeitEnde')}
      />
    </SimpleGrid>
  );
}
