export const PRODUCT_NAME = 'Velmoran';

/** The product name as a word mark: the first half teal, the second grey. */
export function WordMark({ height = 32 }: { height?: number }) {
  const half = Math.ceil(PRODUCT_NAME.length / 2);
  return (
    <svg width={height * 5} height={height} viewBox="0 0 100 20" role="img" aria-label={PRODUCT_NAME} xmlns="http://www.w3.org/2000/svg">
      <text x="0" y="15" fontFamily="Poppins" fontSize="16" fontWeight="350" fill="#12b886">
        {PRODUCT_NAME.slice(0, half)}
      </text>
      <text x="40" y="15" fontFamily="Poppins" fontSize="16" fontWeight="350" fill="#868e96">
        {PRODUCT_NAME.slice(half)}
      </text>
    </svg>
  );
}
