// The page's JavaScript checked by ESLint (make lint): the recommended
// rules, which find unused variables among much else, and the promise rules,
// which find a promise whose failure nothing handles.
import js from '@eslint/js';
import promise from 'eslint-plugin-promise';
import globals from 'globals';

// An async function given to addEventListener: the browser drops the
// promise it returns, so a failure in it is an unhandled rejection unless
// the function catches it itself, its whole body one try with a catch.
const listenerCatches = {
  meta: {
    type: 'problem',
    messages: { uncaught: 'an async listener whose failure nothing catches: wrap its body in try/catch' },
  },
  create(context) {
    return {
      CallExpression(node) {
        const callee = node.callee;
        if (callee.type !== 'MemberExpression' || callee.property.name !== 'addEventListener') return;
        const listener = node.arguments[1];
        if (!listener || !listener.async) return;
        const body = listener.body.type === 'BlockStatement' ? listener.body.body : null;
        const caught = body && body.length === 1 && body[0].type === 'TryStatement' && body[0].handler;
        if (!caught) context.report({ node: listener, messageId: 'uncaught' });
      },
    };
  },
};

export default [
  js.configs.recommended,
  promise.configs['flat/recommended'],
  { plugins: { page: { rules: { 'listener-catches': listenerCatches } } } },
  {
    files: ['web/page/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, Quorbo: 'readonly' },
    },
    rules: {
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
      'promise/catch-or-return': ['error', { allowThen: true }],
      'page/listener-catches': 'error',
      'promise/always-return': 'off',
      'promise/param-names': 'off',
      'promise/no-nesting': 'off',
    },
  },
  {
    files: ['web/page/sound-worklet.js'],
    languageOptions: { sourceType: 'script', globals: globals.audioWorklet },
  },
  {
    files: ['web/page/quorbo-warm-worker.js', 'web/page/quorbo-run-base.js'],
    languageOptions: { sourceType: 'script', globals: globals.worker },
  },
  {
    files: ['web/page/service-worker.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
];
