// Placeholder translation unit for an empty service library.
