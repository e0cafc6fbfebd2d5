// The page runs on Preact's React layer. React focuses an `autoFocus` element
// when it mounts; the attribute alone focuses only while a page loads, so every
// dialog opened later would start unfocused.
import { options, type Ref, type VNode } from 'preact';

const focused = new WeakSet<Element>();

function setRef<T>(ref: Ref<T> | null | undefined, value: T | null) {
  if (typeof ref === 'function') ref(value);
  else if (ref) ref.current = value;
}

const previous = options.vnode;
options.vnode = (vnode: VNode) => {
  const props = vnode.props as { autoFocus?: unknown };
  if (typeof vnode.type === 'string' && props.autoFocus) {
    const own = vnode.ref as Ref<HTMLElement> | undefined;
    vnode.ref = (el: HTMLElement | null) => {
      setRef(own, el);
      // Once per element, as a mount is: a re-render must not pull focus back.
      if (el && !focused.has(el)) {
        focused.add(el);
        el.focus();
      }
    };
  }
  previous?.(vnode);
};
