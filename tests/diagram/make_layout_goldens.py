# A plain reference of the layered layout (longest path by relaxation, seven
# rounds of crossing reduction), run once to make layout_goldens.json: random
# acyclic graphs with repeated wires, and the positions the reference gives.
import random, json
def layout(nodes, conns):
    if not nodes: return
    incoming={k:[] for k in nodes}; outgoing={k:[] for k in nodes}
    for c in conns:
        s=c.get("src"); d=c.get("dst")
        if s in nodes and d in nodes:
            outgoing[s].append(d); incoming[d].append(s)
    sources=[k for k in nodes if not incoming[k]] or [next(iter(nodes))]
    dist={}; q=[]
    for s in sources: dist[s]=0; q.append(s)
    i=0
    while i<len(q):
        cur=q[i]; i+=1; nd=dist[cur]
        for nxt in outgoing[cur]:
            nv=nd+1
            if nxt not in dist or nv>dist[nxt]:
                dist[nxt]=nv; q.append(nxt)
    cols={}
    for k in nodes: cols.setdefault(dist.get(k,0),[]).append(k)
    rank={"filter":0,"not":1,"and":2,"or":3,"result":4}
    for k in cols: cols[k].sort(key=lambda n:(rank.get(nodes[n].get("type"),9), str(nodes[n].get("label",n))))
    keys=sorted(cols)
    def order_pos(l): return {n:i for i,n in enumerate(l)}
    def sweep(order, adj):
        # Each column after the first, by the mean position of its neighbours
        # in the column visited just before; 10000 + index without any.
        prev={}
        for idx,k in enumerate(order):
            if idx>0:
                scored=[]
                for i,n in enumerate(cols[k]):
                    near=[p for p in adj[n] if p in prev]
                    score=sum(prev[p] for p in near)/len(near) if near else 10000+i
                    scored.append((score,i,n))
                scored.sort(key=lambda t:(t[0],t[1]))
                cols[k]=[t[2] for t in scored]
            prev=order_pos(cols[k])
    for _ in range(7):
        sweep(keys, incoming)
        sweep(list(reversed(keys)), outgoing)
    for k in keys:
        n=len(cols[k]); h=max(n-1,0)*124; y0=92-h//2
        for i,nid in enumerate(cols[k]):
            nodes[nid]["x"]=70+250*k; nodes[nid]["y"]=y0+124*i

random.seed(5)
out=[]
for g in range(6):
    n=random.randint(6,14)
    types=["filter","not","and","or","result"]
    nodes={}
    for i in range(n):
        t=random.choice(types)
        nodes["n%d"%(i+1)]={"type":t,"label":random.choice(["f1","f2","f10","a","b","[&] AND","z"])}
    ids=list(nodes)
    conns=[]
    for _ in range(random.randint(n,2*n)):
        a,b=sorted(random.sample(range(n),2))
        conns.append({"src":ids[a],"dst":ids[b]})   # forward only: acyclic
        if random.random()<0.15: conns.append({"src":ids[a],"dst":ids[b]})
    layout(nodes,conns)
    out.append({"nodes":[[k,v["type"],v["label"],v["x"],v["y"]] for k,v in nodes.items()],"conns":[[c["src"],c["dst"]] for c in conns]})
print("[\n" + ",\n".join(json.dumps(g) for g in out) + "\n]")
