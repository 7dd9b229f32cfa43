// The core of the design system, used by every screen. The secondary components (badges,
// chips, empty states, callouts, progress, figures, table and grid placeholders) and the charts
// are imported from their own modules, so pages that do not use them do not load them.
export { ClayCard, type ClayCardProps } from './ClayCard';
export { ClayButton, ClayIconButton, ClayFAB, type ClayButtonProps, type ClayIconButtonProps } from './ClayButton';
export { ClayInput, ClayTextarea, ClaySelect } from './ClayField';
export { ClayModal, type ClayModalProps } from './ClayModal';
export { ToastProvider, useToast, type ToastOptions, type ToastApi } from './Toast';
export { ConfirmProvider, useConfirm, type ConfirmOptions, type ConfirmFn } from './Confirm';
export { Skeleton, SkeletonText } from './Skeleton';
