// Shared set-up of the front-end tests.
export {};
