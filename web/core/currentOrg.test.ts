import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { CURRENT_ORG_KEY, getCurrentOrgId, setCurrentOrgId, subscribeCurrentOrg, useCurrentOrgId } from "./currentOrg";

beforeEach(() => localStorage.clear());

describe("the current organisation", () => {
  it("lives under hymnarion_org_id; an empty value counts as none", () => {
    expect(getCurrentOrgId()).toBeNull();
    localStorage.setItem(CURRENT_ORG_KEY, "");
    expect(getCurrentOrgId()).toBeNull();
    setCurrentOrgId("o1");
    expect(localStorage.getItem("hymnarion_org_id")).toBe("o1");
    setCurrentOrgId(null);
    expect(localStorage.getItem("hymnarion_org_id")).toBeNull();
  });

  it("tells subscribers of real changes only", () => {
    const seen: (string | null)[] = [];
    const stop = subscribeCurrentOrg((id) => seen.push(id));
    setCurrentOrgId("o1");
    setCurrentOrgId("o1");
    setCurrentOrgId("o2");
    setCurrentOrgId("");
    stop();
    setCurrentOrgId("o3");
    expect(seen).toEqual(["o1", "o2", null]);
  });

  it("renders a component again when it changes", () => {
    const { result } = renderHook(() => useCurrentOrgId());
    expect(result.current).toBeNull();
    act(() => setCurrentOrgId("o9"));
    expect(result.current).toBe("o9");
  });
});
