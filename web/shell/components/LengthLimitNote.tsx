// The line under a text field whose text has reached the field's limit, so input that stops is explained.
export function LengthLimitNote({ value, max }: { value: string; max: number }) {
  if (value.length < max) return null;
  return (
    <span role="status" className="text-[12px] text-amber-400">
      {`Limite de ${max} caracteres.`}
    </span>
  );
}
