import { Button, Card, Divider, Group, NumberInput, SimpleGrid, Stack, TextInput, Title } from '@mantine/core';
import { useEffect, useState, type FormEvent } from 'react';

import { useSavePraxis } from '../../../api/mutations';
import { usePraxis } from '../../../api/queries';
import { HelpTooltip } from '../../../components/HelpTooltip';
import { QueryView } from '../../../components/QueryView';
import { notifyError, notifySuccess } from '../../../lib/notify';
import { clampToBounds, PRAXIS_BOUNDS, praxisValues, toUpdatePraxis, type Bounds, type PraxisValues } from './praxisForm';

type TextKey = { [K in keyof PraxisValues]: PraxisValues[K] extends string ? K : never }[keyof PraxisValues];
type NumberKey = keyof typeof PRAXIS_BOUNDS;

const FAKTOR_HILFE =
  'Der Steigerungsfaktor bestimmt die Höhe der Vergütung nach GOÄ. Standard ist 2,3. Bei Faktoren über 2,3 ist auf der Rechnung eine Begründung erforderlich.';

export function PraxisTab() {
  const praxis = usePraxis();
  const save = useSavePraxis();
  const [values, setValues] = useState<PraxisValues>(() => praxisValues(null));

  // The stored settings replace the starting values whenever they arrive.
  useEffect(() => {
    if (praxis.isSuccess) setValues(praxisValues(praxis.data));
  }, [praxis.isSuccess, praxis.data]);

  const text = (key: TextKey, label: string, placeholder: string, description?: string) => (
    <TextInput
      label={label}
      placeholder={placeholder}
      description={description}
      value={values[key]}
      onChange={(e) => {
        const v = e.currentTarget.value;
        setValues((s) => ({ ...s, [key]: v }));
      }}
    />
  );

  const number = (key: NumberKey, label: React.ReactNode, more: Partial<React.ComponentProps<typeof NumberInput>>) => (
    <NumberInput
      label={label}
      value={values[key]}
      min={PRAXIS_BOUNDS[key].min}
      max={(PRAXIS_BOUNDS[key] as Bounds).max}
      clampBehavior="none"
      onChange={(v) => setValues((s) => ({ ...s, [key]: v }))}
      onBlur={() => setValues((s) => ({ ...s, [key]: clampToBounds(s[key], PRAXIS_BOUNDS[key]) }))}
      {...more}
    />
  );

  const submit = (e: FormEvent) => {
    e.preventDefault();
    save.mutate(toUpdatePraxis(values), {
      onSuccess: () => notifySuccess('Gespeichert', 'Die Praxisdaten wurden gespeichert.'),
      onError: notifyError,
    });
  };

  return (
    <Card withBorder padding="lg">
      <Title order={4} mb="md">
        Praxisstammdaten
      </Title>
      <QueryView query={praxis} loadingText="Praxisdaten werden geladen...">
        <form onSubmit={submit}>
          <Stack gap="md">
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              {text('praxisname', 'Praxisname', 'Psychotherapeutische Praxis Muster')}
              {text('inhaber', 'Inhaber', 'Name des Inhabers')}
              {text('titel', 'Titel', 'z.B. Dr. med., Dipl.-Psych.')}
              {text('strasse', 'Straße', 'Straße und Hausnummer')}
              {text('plz', 'PLZ', '12345')}
              {text('ort', 'Ort', 'Stadt')}
              {text('telefon', 'Telefon', '+49 123 456789')}
              {text('email', 'E-Mail', 'praxis@beispiel.de')}
              {text('steuernummer', 'Steuernummer', 'Steuernummer')}
            </SimpleGrid>
            <Divider label="Bankverbindung" labelPosition="left" />
            <SimpleGrid cols={{ base: 1, sm: 3 }}>
              {text('bankName', 'Bank', 'Name der Bank')}
              {text('bankIban', 'IBAN', 'DE89 3704 0044 0532 0130 00')}
              {text('bankBic', 'BIC', 'COBADEFFXXX')}
            </SimpleGrid>
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              {number(
                'defaultSteigerungsfaktor',
                <Group gap={4} component="span">
                  Standard-Steigerungsfaktor <HelpTooltip text={FAKTOR_HILFE} />
                </Group>,
                { placeholder: '2.3', step: 0.1, decimalScale: 2, fixedDecimalScale: true },
              )}
            </SimpleGrid>
            <Divider label="Mahnwesen" labelPosition="left" />
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              {number('zahlungsfristTage', 'Zahlungsfrist (Tage)', { description: 'Frist ab Rechnungsdatum' })}
              {number('mahnfristTage', 'Mahnfrist (Tage)', { description: 'Frist ab Mahndatum' })}
            </SimpleGrid>
            <SimpleGrid cols={{ base: 1, sm: 3 }}>
              {number('mahngebuehr1', 'Gebühr 1. Mahnung', {
                description: 'Zahlungserinnerung',
                decimalScale: 2,
                fixedDecimalScale: true,
                prefix: '€ ',
              })}
              {number('mahngebuehr2', 'Gebühr 2. Mahnung', { decimalScale: 2, fixedDecimalScale: true, prefix: '€ ' })}
              {number('mahngebuehr3', 'Gebühr 3. Mahnung', {
                description: 'Letzte Mahnung',
                decimalScale: 2,
                fixedDecimalScale: true,
                prefix: '€ ',
              })}
            </SimpleGrid>
            <Divider label="Kalender" labelPosition="left" />
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              {text('arbeitszeitStart', 'Arbeitszeit Beginn', '08:00', 'Zeiten davor werden ausgegraut')}
              {text('arbeitszeitEnde', 'Arbeitszeit Ende', '18:00', 'Zeiten danach werden ausgegraut')}
            </SimpleGrid>
            <Group justify="flex-end">
              <Button type="submit" loading={save.isPending}>
                Speichern
              </Button>
            </Group>
          </Stack>
        </form>
      </QueryView>
    </Card>
  );
}
