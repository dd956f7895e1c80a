// The part of the shell's door that the player uses, for the end-to-end player page: the kit
// and the toasts without the rest of the shell (its screens need the whole data core).
export { Button } from "../../shell/components/Button";
export { IconButton } from "../../shell/components/IconButton";
export { Slider } from "../../shell/components/Slider";
export { toastError } from "../../shell/toastStore";
